// Folder services: browsing with file masks, current/temporary/home folders, creation, free space.
#include "durv_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <pcre.h>

#include "durv_path_forms.h"
#include "durv_regexp.h"

using DURVPrivate::TryPathForms;
using DURVPrivate::Utf8Text;

struct FolderBrowseRecord {
    DIR* stream;
    // The form of the folder path that opened the stream, to reach entries by path.
    std::string path;
    DURVRegExp mask;

    ~FolderBrowseRecord() { closedir(stream); }
};

namespace {

// The pattern of a file mask matched against a whole name: '.' stands for itself, '*' is any
// run of characters, and every other character keeps its regular-expression meaning.
std::string MaskPattern(const std::string& mask) {
    std::string pattern = "^";
    for (const char c : mask) {
        if (c == '.')
            pattern += "\\.";
        else if (c == '*')
            pattern += ".*";
        else
            pattern += c;
    }
    return pattern + "$";
}

bool IsFolderMode(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Creates the missing folders of the chain from the top, in a loop: a path may have thousands
// of components. A path the system could not name is refused before anything is made, and a
// chain that fails half way is taken down again, so that a refusal leaves nothing behind.
bool CreateFolderChain(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return false;
    std::vector<std::string> missing; // deepest first
    for (std::string folder = path;;) {
        struct stat info;
        if (stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            break;
        }
        missing.push_back(folder);
        const size_t separator = folder.find_last_of("/\\");
        if (separator == std::string::npos || separator == 0)
            break;
        folder = WithoutTrailingSlashes(folder.substr(0, separator));
    }
    std::vector<const std::string*> made;
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (mkdir(folder->c_str(), 0777) == 0) {
            made.push_back(&*folder);
            continue;
        }
        if (errno == EEXIST && IsFolderMode(folder->c_str()))
            continue;
        for (auto undone = made.rbegin(); undone != made.rend(); ++undone)
            rmdir((*undone)->c_str());
        return false;
    }
    return true;
}

} // namespace

DURVFolderBrowser::DURVFolderBrowser() : record(nullptr), currentItemIsFolder(false) {}

DURVFolderBrowser::~DURVFolderBrowser() {
    Close();
}

bool DURVFolderBrowser::Open(const char* pathWithMask) {
    Close();
    const std::string text = pathWithMask ? pathWithMask : "";
    const size_t slash = text.rfind('/');
    std::string folder = ".";
    if (slash == 0)
        folder = "/";
    else if (slash != std::string::npos)
        folder = text.substr(0, slash);
    const std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);

    // Names may hold any byte, a line break included, and '$' must not match before a final one.
    DURVRegExp pattern(MaskPattern(mask).c_str(), PCRE_DOTALL | PCRE_DOLLAR_ENDONLY);
    if (!pattern.Ok()) {
        std::fprintf(stderr, "DURVFolderBrowser::Open: file mask \"%s\" does not compile: %s\n",
                     mask.c_str(), pattern.LastError());
        return false;
    }
    DIR* stream = nullptr;
    std::string opened;
    TryPathForms(folder.c_str(), [&](const char* path) {
        stream = opendir(path);
        opened = path;
        return stream != nullptr;
    });
    if (!stream)
        return false;
    record = new FolderBrowseRecord{stream, opened, pattern};
    if (ReadToMatch())
        return true;
    Close();
    return false;
}

bool DURVFolderBrowser::GetNextItem() {
    return record && ReadToMatch();
}

void DURVFolderBrowser::Close() {
    delete record;
    record = nullptr;
}

bool DURVFolderBrowser::ReadToMatch() {
    while (const dirent* entry = readdir(record->stream)) {
        const Utf8Text name(entry->d_name);
        // A name that does not convert is skipped: the rest of the folder may still match.
        if (!name.get() ||
            !record->mask.exec(name.get(), static_cast<int>(std::strlen(name.get()))))
            continue;
        currentItemName = name.get();
        if (entry->d_type != DT_UNKNOWN)
            currentItemIsFolder = entry->d_type == DT_DIR;
        else
            currentItemIsFolder = IsFolderMode((record->path + "/" + entry->d_name).c_str());
        return true;
    }
    return false;
}

namespace DURV {

DURVStackedString<40> GetCurrentFolder() {
    const std::unique_ptr<char, decltype(&std::free)> folder(getcwd(nullptr, 0), &std::free);
    return DURVStackedString<40>(folder.get());
}

bool SetCurrentFolder(const DURVStackedString<40>& folder) {
    return chdir(folder.data) == 0;
}

bool IsFolder(const char* path) {
    // The locale form is only tried when the UTF-8 path names nothing: a file found under the
    // UTF-8 name answers the question, as it does for DURVFile::IsDirectory.
    struct stat info;
    return TryPathForms(path, [&](const char* form) { return stat(form, &info) == 0; }) &&
           S_ISDIR(info.st_mode);
}

bool CreateFolder(const char* path) {
    return path && *path && CreateFolderChain(WithoutTrailingSlashes(path));
}

DURVStackedString<40> GetTempFolder() {
    return DURVStackedString<40>(Utf8Text("/tmp").get());
}

DURVStackedString<40> GetUserHomeFolder() {
    const char* home = std::getenv("HOME");
    DURVStackedString<40> folder;
    if (!home || !DURVIconv::localeToUTF8(home, folder))
        return GetTempFolder();
    return folder;
}

long GetDiskFreeSpaceForPath(const char* path) {
    if (!path)
        return -1;
    struct statvfs info;
    int error = 0;
    const bool done = TryPathForms(path, [&](const char* form) {
        if (statvfs(form, &info) == 0)
            return true;
        error = errno;
        return false;
    });
    return done ? static_cast<long>(info.f_bavail * info.f_frsize) : -error;
}

void* AllocSharedMemory(int size) {
    return size < 0 ? nullptr : AllocSharedMemory(static_cast<unsigned long>(size));
}

void* AllocSharedMemory(unsigned long size) {
    return new (std::nothrow) char[size];
}

void DeallocSharedMemory(void* block) {
    delete[] static_cast<char*>(block);
}

} // namespace DURV

// File paths: splitting, composing, compacting and relating paths, and file-system tests.
#include "durv_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "durv_folder.h"
#include "durv_path_forms.h"

using DURVPrivate::TryPathForms;
using DURVPrivate::TryPathFormsIfMissing;

namespace {

std::string Text(const DURVStackedString<40>& text) {
    // Copies length bytes from data, so a zero byte inside the text is kept.
    return std::string(text.data, static_cast<size_t>(text.length));
}

// The parts of text between '/' characters, empty parts kept: "/a/" gives "", "a", "".
std::vector<std::string> SplitParts(const std::string& text) {
    // Starting with one empty part makes a leading '/' give an empty first part and text with no
    // '/' give exactly one part: "a/b" gives "a", "b".
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The base folder of a relative path, ending with '/'.
std::string BaseFolder(const char* base) {
    // A null base reads the process's current folder at each call.
    std::string folder = base ? base : Text(DURV::GetCurrentFolder());
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool StatPath(const DURVFile& file, struct stat& info) {
    return TryPathForms(file.GetFullPath().data,
                        [&](const char* path) { return stat(path, &info) == 0; });
}

// Opens without blocking (a FIFO with no writer must not hang the test) and closes again.
bool CanOpenForReading(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    // A directory counts as readable when it can be listed.
    if (S_ISDIR(info.st_mode)) {
        DIR* folder = opendir(path);
        if (folder)
            closedir(folder);
        return folder != nullptr;
    }
    // O_CLOEXEC keeps this short-lived descriptor from passing into a program another thread
    // starts meanwhile.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0)
        close(descriptor);
    return descriptor >= 0;
}

} // namespace

const DURVStackedString<40> DURVFile::separator("/");

DURVFile::DURVFile(const char* path) {
    SetLongName(path);
}

void DURVFile::SetLongName(const char* path) {
    // A null path gives an empty folder and name.
    const std::string text = path ? path : "";
    const size_t slash = text.rfind('/');
    // Without a '/', the whole text is the name. "/a/b" gives folder "/a/" and name "b"; "/a/"
    // gives folder "/a/" and an empty name.
    if (slash == std::string::npos) {
        folder = "";
        name = text.c_str();
    } else {
        folder = text.substr(0, slash + 1).c_str();
        name = text.substr(slash + 1).c_str();
    }
}

DURVStackedString<40> DURVFile::GetFullPath() const {
    return DURVStackedString<40>((Text(folder) + Text(name)).c_str());
}

DURVStackedString<40> DURVFile::GetExtension() const {
    const std::string text = Text(name);
    // The dot is looked for in the name only, so a '.' in the folder never counts: "x.d/f" has no
    // extension.
    const size_t dot = text.rfind('.');
    return DURVStackedString<40>(dot == std::string::npos ? "" : text.c_str() + dot + 1);
}

DURVStackedString<40> DURVFile::GetName() const {
    std::string full = Text(GetFullPath());
    // Trailing slashes are dropped first; a path made only of '/' or an empty path gives an empty
    // name.
    const size_t end = full.find_last_not_of('/');
    if (end == std::string::npos)
        return DURVStackedString<40>();
    full.resize(end + 1);
    const size_t slash = full.rfind('/');
    return DURVStackedString<40>(slash == std::string::npos ? full.c_str()
                                                            : full.c_str() + slash + 1);
}

DURVFile DURVFile::GetParentFolder() const {
    const std::string text = Text(folder);
    // With a name, the parent is the folder itself. With an empty name (a folder path), the last
    // component is stripped: "/a/b/" gives "/a/", while "/" and "b/" give an empty file.
    if (name.length > 0)
        return DURVFile(text.c_str());
    const size_t end = text.find_last_not_of('/');
    const size_t slash = end == std::string::npos ? end : text.rfind('/', end);
    if (slash == std::string::npos)
        return DURVFile();
    return DURVFile(text.substr(0, slash + 1).c_str());
}

bool DURVFile::IsAbsolute() const {
    const char first = folder.data[0];
    return first == '/' || first == '\\';
}

bool DURVFile::CompactPath() {
    const std::string text = Text(folder);
    std::vector<std::string> kept;
    for (const std::string& part : SplitParts(text)) {
        // Empty parts (from "//" or from the ends) and "." vanish.
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            kept.push_back(part);
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (IsAbsolute()) {
            // This returns before folder is assigned, so the object stays unchanged.
            return false;
        } else {
            // A relative path keeps leading "..": "../x/../../" compacts to "../../".
            kept.push_back(part);
        }
    }
    // Each kept part gets a trailing '/', and only a leading '/' is put back: "/a/./b/../" becomes
    // "/a/".
    std::string compacted = !text.empty() && text[0] == '/' ? "/" : "";
    for (const std::string& part : kept)
        compacted += part + "/";
    folder = compacted.c_str();
    return true;
}

DURVStackedString<40> DURVFile::GetAbsolutePath(const char* base) const {
    if (IsAbsolute())
        return GetFullPath();
    // BaseFolder ends with '/', so the path joins it directly. Compacting then resolves "." and
    // ".."; if compaction fails, the joined path is returned as it is.
    DURVFile absolute((BaseFolder(base) + Text(GetFullPath())).c_str());
    absolute.CompactPath();
    return absolute.GetFullPath();
}

DURVStackedString<40> DURVFile::GetRelativePath(const char* base) {
    if (!IsAbsolute())
        return GetFullPath();
    DURVFile baseFile(BaseFolder(base).c_str());
    // Compacts this object itself, which is why the method is not const.
    CompactPath();
    baseFile.CompactPath();

    std::vector<std::string> baseParts = SplitParts(Text(baseFile.folder));
    // The base folder ends with '/', so its last part is empty and is dropped. ownParts keeps its
    // trailing empty part, which makes the joined text end with '/'.
    baseParts.pop_back();
    std::vector<std::string> ownParts = SplitParts(Text(folder));
    size_t common = 0;
    while (common < baseParts.size() && common < ownParts.size() &&
           baseParts[common] == ownParts[common])
        common++;

    // From base "/a/b/" to "/a/c/f": common is 2 (the empty root part and "a"). One ".." climbs
    // out of "b", then "c" and the empty part give "../c/", and the result is "../c/f".
    std::vector<std::string> parts(baseParts.size() - common, "..");
    parts.insert(parts.end(), ownParts.begin() + static_cast<long>(common), ownParts.end());
    std::string relative;
    for (size_t i = 0; i < parts.size(); i++)
        relative += (i ? "/" : "") + parts[i];
    return DURVStackedString<40>((relative + Text(name)).c_str());
}

bool DURVFile::operator==(const DURVFile& other) const {
    DURVFile own(*this);
    DURVFile others(other);
    own.CompactPath();
    others.CompactPath();
    // The copies are compacted so that "/a/./b/x" equals "/a/b/x"; the comparison is byte for
    // byte, without case folding or link resolution.
    return Text(own.GetFullPath()) == Text(others.GetFullPath());
}

bool DURVFile::Exists() const {
    struct stat info;
    return StatPath(*this, info);
}

bool DURVFile::Delete() const {
    return TryPathFormsIfMissing(GetFullPath().data,
                                 [](const char* path) { return unlink(path) == 0; });
}

bool DURVFile::IsReadable() const {
    return TryPathForms(GetFullPath().data, CanOpenForReading);
}

bool DURVFile::IsWritable() const {
    return TryPathForms(GetFullPath().data,
                        [](const char* path) { return access(path, W_OK) == 0; });
}

bool DURVFile::IsDirectory() const {
    struct stat info;
    return StatPath(*this, info) && S_ISDIR(info.st_mode);
}

bool DURVFile::GetFileInfos(DURVFileInfos& infos) const {
    struct stat info;
    if (!StatPath(*this, info))
        return false;
    // The creation time is reported as 0. The other times are whole seconds from stat, scaled to
    // microseconds.
    infos.creationTime = 0;
    infos.lastWriteTime = static_cast<int64_t>(info.st_mtime) * 1000000;
    infos.lastAccessTime = static_cast<int64_t>(info.st_atime) * 1000000;
    infos.size = static_cast<int64_t>(info.st_size);
    return true;
}

// Where things are installed, found through the dynamic loader and /proc.
#include "durv_runtime_location.h"

#include <dlfcn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "durv_path_forms.h"

namespace {

// The engine's run-time library: its file names, in the order tried, and a symbol it defines.
const char* const kRuntimeLibraryNames[] = {"libdurvak.so", "libdurvak.so.4"};
constexpr const char* kRuntimeSymbol = "durv_init";

// Closes a library opened to find its file.
class OpenedLibrary {
public:
    OpenedLibrary() {
        for (const char* name : kRuntimeLibraryNames) {
            handle = dlopen(name, RTLD_LAZY);
            if (handle)
                break;
        }
    }
    ~OpenedLibrary() {
        if (handle)
            dlclose(handle);
    }
    OpenedLibrary(const OpenedLibrary&) = delete;
    OpenedLibrary& operator=(const OpenedLibrary&) = delete;

    void* Symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

private:
    void* handle = nullptr;
};

} // namespace

namespace DURV {

DURVFile GetSymbolFilePath(void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return DURVFile();
    const DURVPrivate::Utf8Text name(info.dli_fname);
    return name.get() ? DURVFile(name.get()) : DURVFile();
}

DURVStackedString<40> GetCurrentBinaryPath() {
    const std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    std::vector<char> buffer(512);
    ssize_t length = 0;
    // A target that fills the buffer may have been cut: read again into a larger one.
    while ((length = readlink(link.c_str(), buffer.data(), buffer.size())) >= 0 &&
           static_cast<size_t>(length) == buffer.size())
        buffer.resize(buffer.size() * 2);
    if (length < 0)
        return DURVStackedString<40>();
    const std::string target(buffer.data(), static_cast<size_t>(length));
    const DURVPrivate::Utf8Text path(target.c_str());
    return path.get() ? DURVFile(path.get()).GetAbsolutePath(nullptr) : DURVStackedString<40>();
}

DURVFile GetRuntimeRootDirectory() {
    const OpenedLibrary library;
    void* symbol = library.Symbol(kRuntimeSymbol);
    if (!symbol)
        return DURVFile();
    const DURVFile libraryFile = GetSymbolFilePath(symbol);
    if (libraryFile.GetFullPath().length == 0)
        return DURVFile();
    // The library's folder (a path with an empty name), then the folder one level up.
    DURVFile root = libraryFile.GetParentFolder().GetParentFolder();
    root.CompactPath();
    return root;
}

} // namespace DURV

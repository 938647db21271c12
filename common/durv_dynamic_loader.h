// Handle of one shared library opened at run time.
#pragma once

// One shared library opened with the system's dynamic loader: all its symbols bound at once and
// its own symbols looked up before the process's (RTLD_NOW | RTLD_DEEPBIND). No operation
// reports or throws; failures are false or null results, with the loader's text available from
// GetErrorMessage. Reentrant: one loader, one thread at a time.
class DURVDynamicLoader {
public:
    DURVDynamicLoader() = default;
    // Closes the library when one is open.
    ~DURVDynamicLoader();
    DURVDynamicLoader(const DURVDynamicLoader&) = delete;
    DURVDynamicLoader& operator=(const DURVDynamicLoader&) = delete;

    // Opens the library at path (UTF-8; retried in the locale's encoding when the first attempt
    // fails), closing the library held before. With global, libraries loaded later can bind to
    // its symbols (RTLD_GLOBAL). True when a library is open afterwards; false for a null path.
    bool Open(const char* path);
    bool Open(const char* path, bool global);
    // Whether a library is open.
    bool IsOpen() const { return m_handle != nullptr; }
    // Closes the library; true when none was open or the system closed it.
    bool Close();
    // Address of the named symbol in the open library; null when absent or no library is open.
    const void* LoadSymbol(const char* name) const;
    // LoadSymbol as a function or object pointer type T.
    template <typename T> T LoadSymbolAs(const char* name) const {
        return reinterpret_cast<T>(const_cast<void*>(LoadSymbol(name)));
    }
    // The system loader's last error text, or null when there is none; reading it clears it.
    static const char* GetErrorMessage();

private:
    void* m_handle = nullptr; // null while no library is open
};

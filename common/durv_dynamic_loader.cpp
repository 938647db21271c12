// Handle of one shared library opened at run time.
#include "durv_dynamic_loader.h"

#include <dlfcn.h>

#include "durv_iconv.h"

DURVDynamicLoader::~DURVDynamicLoader() {
    Close();
}

bool DURVDynamicLoader::Open(const char* path) {
    return Open(path, false);
}

bool DURVDynamicLoader::Open(const char* path, bool global) {
    // Closing first means a failed open leaves no library open, not the one held before.
    Close();
    if (!path)
        return false;
    const int flags = RTLD_NOW | RTLD_DEEPBIND | (global ? RTLD_GLOBAL : 0);
    // Clears any pending loader error, so that GetErrorMessage afterwards reports this open's
    // failure rather than an older one.
    dlerror();
    m_handle = dlopen(path, flags);
    if (m_handle)
        return true;
    // The path may exist only under its name in the locale's encoding.
    char* localePath = DURVIconv::UTF8ToLocale(path);
    if (!localePath)
        return false;
    m_handle = dlopen(localePath, flags);
    DURVIconv::releaseLocale(localePath);
    return m_handle != nullptr;
}

bool DURVDynamicLoader::Close() {
    if (!m_handle)
        return true;
    const bool closed = dlclose(m_handle) == 0;
    m_handle = nullptr;
    return closed;
}

const void* DURVDynamicLoader::LoadSymbol(const char* name) const {
    if (!m_handle || !name)
        return nullptr;
    // dlsym may return null for a symbol whose value is null, so the error text is cleared first;
    // a null result with no error text then means such a symbol.
    dlerror();
    return dlsym(m_handle, name);
}

const char* DURVDynamicLoader::GetErrorMessage() {
    return dlerror();
}

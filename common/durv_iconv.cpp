// Text encoding conversion between UTF-8, the process locale's encoding and wide text.
#include "durv_iconv.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <limits>
#include <new>
#include <string>

#include "durv_lasting.h"
#include "durv_mutex.h"

// Wide text is handed to iconv as little-endian UTF-32: the plain "UTF-32" codeset would put a
// byte-order mark in front of the first text a converter produces.
static_assert(sizeof(wchar_t) == 4, "wide text is 32-bit units");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wide text is little-endian UTF-32");

class DURVIconvHandle {
public:
    explicit DURVIconvHandle(iconv_t descriptor) : m_descriptor(descriptor) {}
    ~DURVIconvHandle() { iconv_close(m_descriptor); }
    DURVIconvHandle(const DURVIconvHandle&) = delete;
    DURVIconvHandle& operator=(const DURVIconvHandle&) = delete;

    iconv_t m_descriptor;
    DURVMutex m_lock; // serialises the conversions through this converter
};

namespace {

constexpr const char* kUtf8Codeset = "UTF-8";
constexpr const char* kWideCodeset = "UTF-32LE";
const iconv_t kInvalidDescriptor = reinterpret_cast<iconv_t>(-1);

// The process-wide converters. The object is made once and never destroyed, so that a
// conversion from a late thread at process exit still finds it; its converters are closed when
// the package is unloaded or the process ends (CloseConverters), after which every conversion of
// theirs gives null.
class DURVIconvImplementation {
public:
    DURVIconvImplementation() {
        setlocale(LC_ALL, "");
        // Copied: the system's text changes with the next setlocale.
        const char* codeset = nl_langinfo(CODESET);
        setlocale(LC_NUMERIC, "C");
        if (!codeset || std::strlen(codeset) >= sizeof m_localeCodeset)
            return;
        std::strcpy(m_localeCodeset, codeset);
        m_utf8ToLocale = Open(kUtf8Codeset, m_localeCodeset);
        m_localeToUtf8 = Open(m_localeCodeset, kUtf8Codeset);
        m_utf8ToWide = Open(kUtf8Codeset, kWideCodeset);
        m_wideToUtf8 = Open(kWideCodeset, kUtf8Codeset);
    }

    // Closes the four converters. A conversion reads its converter's slot and converts under
    // the implementation lock, which the closing takes to empty the slots: once they are empty,
    // no thread holds a converter any more, and a later conversion finds an empty slot and gives
    // null.
    void CloseConverters() {
        DURVIconvHandle* closing[4] = {};
        {
            DURVMutexGuard guard(m_lock);
            DURVIconvHandle** slots[] = {&m_utf8ToLocale, &m_localeToUtf8, &m_utf8ToWide,
                                         &m_wideToUtf8};
            for (size_t i = 0; i < 4; ++i) {
                closing[i] = *slots[i];
                *slots[i] = nullptr;
            }
        }
        for (DURVIconvHandle* handle : closing)
            delete handle;
    }

    static DURVIconvHandle* Open(const char* from, const char* to) {
        if (!from || !to)
            return nullptr;
        const iconv_t descriptor = iconv_open(to, from);
        if (descriptor == kInvalidDescriptor)
            return nullptr;
        return new (std::nothrow) DURVIconvHandle(descriptor);
    }

    bool IsLocaleUTF8() const {
        std::string lower = m_localeCodeset;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower.find("utf8") != std::string::npos || lower.find("utf-8") != std::string::npos;
    }

    // Converts inputBytes bytes with a converter that open made, into a new array of Unit.
    template <typename Unit>
    Unit* Convert(DURVIconvHandle* handle, const char* input, unsigned long inputBytes) {
        if (!handle || !input)
            return nullptr;
        DURVMutexGuard handleGuard(handle->m_lock);
        DURVMutexGuard implementationGuard(m_lock);
        return ConvertLocked<Unit>(handle->m_descriptor, input, inputBytes);
    }

    // Converts with the process-wide converter in slot, read under the same lock as the
    // conversion (the closing empties the slots under it). Null once the slot is empty.
    template <typename Unit>
    Unit* Convert(DURVIconvHandle* DURVIconvImplementation::*slot, const char* input,
                  unsigned long inputBytes) {
        if (!input)
            return nullptr;
        DURVMutexGuard implementationGuard(m_lock);
        DURVIconvHandle* const handle = this->*slot;
        return handle ? ConvertLocked<Unit>(handle->m_descriptor, input, inputBytes) : nullptr;
    }

    // The locale and wide converters; null when one failed to open or after the closing. Only
    // the conversions of this object use them, each under m_lock for its whole duration.
    DURVIconvHandle* m_utf8ToLocale DURV_GUARDED_BY(m_lock) = nullptr;
    DURVIconvHandle* m_localeToUtf8 DURV_GUARDED_BY(m_lock) = nullptr;
    DURVIconvHandle* m_utf8ToWide DURV_GUARDED_BY(m_lock) = nullptr;
    DURVIconvHandle* m_wideToUtf8 DURV_GUARDED_BY(m_lock) = nullptr;

private:
    // The output starts as large as the input and doubles until everything fits; one zero unit
    // more than iconv may fill always ends the array.
    template <typename Unit>
    Unit* ConvertLocked(iconv_t descriptor, const char* input, unsigned long inputBytes)
        DURV_REQUIRES(m_lock) {
        unsigned long units = std::max(1ul, (inputBytes + sizeof(Unit) - 1) / sizeof(Unit));
        for (;;) {
            Unit* output = new (std::nothrow) Unit[units + 1]();
            if (!output)
                return nullptr;
            if (ConvertOnce(descriptor, input, inputBytes, output, units))
                return output;
            const int error = errno;
            delete[] output;
            if (error != E2BIG || units > std::numeric_limits<unsigned long>::max() / 4)
                return nullptr;
            units *= 2;
        }
    }

    // One attempt from the first input byte, starting from the converter's initial state, and
    // ending with the sequence that returns a stateful encoding to it. False with errno set.
    template <typename Unit>
    static bool ConvertOnce(iconv_t descriptor, const char* input, unsigned long inputBytes,
                            Unit* output, unsigned long units) {
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        size_t inLeft = inputBytes;
        char* out = reinterpret_cast<char*>(output);
        size_t outLeft = units * sizeof(Unit);
        const size_t failed = static_cast<size_t>(-1);
        return iconv(descriptor, &in, &inLeft, &out, &outLeft) != failed &&
               iconv(descriptor, nullptr, nullptr, &out, &outLeft) != failed;
    }

    DURVMutex m_lock; // every conversion of the process holds it, after its handle's lock
    char m_localeCodeset[64] = {}; // codeset names are short; a longer one opens no converter
};

// Closes the converters by the exit handlers of the loader: at unload, or at the process's end.
class ConvertersClosedAtExit {
public:
    explicit ConvertersClosedAtExit(DURVIconvImplementation& implementation)
        : m_implementation(implementation) {}
    ~ConvertersClosedAtExit() { m_implementation.CloseConverters(); }
    ConvertersClosedAtExit(const ConvertersClosedAtExit&) = delete;
    ConvertersClosedAtExit& operator=(const ConvertersClosedAtExit&) = delete;

private:
    DURVIconvImplementation& m_implementation;
};

// The closing of the converters is registered for exit as soon as they are opened.
DURVIconvImplementation& Implementation() {
    static DURVLasting<DURVIconvImplementation> implementation;
    static const ConvertersClosedAtExit closer(*implementation);
    return *implementation;
}

// Loading the package sets the process locale from the environment (numbers in "C"), before
// any conversion is asked for; the implementation made here is the one every use finds.
const bool localeFixedAtLoad = (Implementation(), true);

bool FillString(char* converted, DURVStackedString<40>& out) {
    if (!converted)
        return false;
    out = converted;
    delete[] converted;
    return true;
}

} // namespace

DURVIconvHandle* DURVIconv::open(const char* from, const char* to) {
    Implementation();
    return DURVIconvImplementation::Open(from, to);
}

void DURVIconv::close(DURVIconvHandle* handle) {
    delete handle;
}

char* DURVIconv::convert(DURVIconvHandle* handle, const char* input, unsigned long inputBytes) {
    return Implementation().Convert<char>(handle, input, inputBytes);
}

bool DURVIconv::isLocaleUTF8() {
    return Implementation().IsLocaleUTF8();
}

char* DURVIconv::localeToUTF8(const char* text) {
    if (!text)
        return nullptr;
    DURVIconvImplementation& implementation = Implementation();
    return implementation.Convert<char>(&DURVIconvImplementation::m_localeToUtf8, text,
                                        std::strlen(text) + 1);
}

char* DURVIconv::UTF8ToLocale(const char* text) {
    if (!text)
        return nullptr;
    DURVIconvImplementation& implementation = Implementation();
    return implementation.Convert<char>(&DURVIconvImplementation::m_utf8ToLocale, text,
                                        std::strlen(text) + 1);
}

wchar_t* DURVIconv::UTF8ToWide(const char* text) {
    if (!text)
        return nullptr;
    DURVIconvImplementation& implementation = Implementation();
    return implementation.Convert<wchar_t>(&DURVIconvImplementation::m_utf8ToWide, text,
                                           std::strlen(text) + 1);
}

char* DURVIconv::wideToUTF8(const wchar_t* text) {
    if (!text)
        return nullptr;
    DURVIconvImplementation& implementation = Implementation();
    return implementation.Convert<char>(&DURVIconvImplementation::m_wideToUtf8,
                                        reinterpret_cast<const char*>(text),
                                        (std::wcslen(text) + 1) * sizeof(wchar_t));
}

bool DURVIconv::localeToUTF8(const char* text, DURVStackedString<40>& out) {
    return FillString(localeToUTF8(text), out);
}

bool DURVIconv::wideToUTF8(const wchar_t* text, DURVStackedString<40>& out) {
    return FillString(wideToUTF8(text), out);
}

void DURVIconv::releaseLocale(char* text) {
    delete[] text;
}

void DURVIconv::releaseWide(wchar_t* text) {
    delete[] text;
}

void DURVIconv::releaseUTF8(char* text) {
    delete[] text;
}

int DURVIconv::NbColumns(const DURVStackedString<40>& text) {
    wchar_t* wide = UTF8ToWide(text.data);
    if (!wide)
        return -1;
    const int columns = static_cast<int>(std::wcslen(wide));
    releaseWide(wide);
    return columns;
}

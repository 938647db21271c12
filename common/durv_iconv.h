// Text encoding conversion between UTF-8, the process locale's encoding and wide text.
#pragma once

#include <cwchar>

#include "durv_string.h"

// One open converter between two codesets; opaque outside the conversion unit.
class DURVIconvHandle;

// Converts texts between UTF-8 (the SDK's own encoding), the encoding of the process locale
// (what the system sees in file names, arguments and environment texts) and wide text (32-bit
// wchar_t units). All operations are static and thread-safe: every conversion of the process
// runs under one lock. The process-wide implementation is made on first use, so conversions from
// static initialisers are safe, and is never destroyed; the loader's exit handlers close its
// converters when the package is unloaded or the process ends, after which the conversions give
// null. Making it sets the process locale from the environment and its numeric category to "C".
// Every converted text is a new array owned by the caller, freed with the release operation of
// its kind; every failure gives null (or false) and nothing is reported.
class DURVIconv {
public:
    DURVIconv() = delete;

    // Opens a converter from the codeset from to the codeset to; null when that fails.
    static DURVIconvHandle* open(const char* from, const char* to);
    // Closes a converter made by open; null is ignored.
    static void close(DURVIconvHandle* handle);
    // Converts inputBytes bytes of input (include the terminating zero to get a terminated
    // result). The result is always followed by at least one zero unit. Null for a null
    // argument, an invalid or incomplete input sequence, or a failed allocation; release with
    // releaseUTF8 or releaseLocale.
    static char* convert(DURVIconvHandle* handle, const char* input, unsigned long inputBytes);

    // True when the locale's codeset name contains "utf8" or "utf-8" in any mix of case.
    static bool isLocaleUTF8();

    // The four conversions of a zero-terminated text; null for a null text or a failure.
    static char* localeToUTF8(const char* text);
    static char* UTF8ToLocale(const char* text);
    static wchar_t* UTF8ToWide(const char* text);
    static char* wideToUTF8(const wchar_t* text);

    // Fill out with the UTF-8 form of text and return true; on a null text or a failure return
    // false and leave out unchanged.
    static bool localeToUTF8(const char* text, DURVStackedString<40>& out);
    static bool wideToUTF8(const wchar_t* text, DURVStackedString<40>& out);

    // Free a converted text; null is ignored.
    static void releaseLocale(char* text);
    static void releaseWide(wchar_t* text);
    static void releaseUTF8(char* text);

    // Number of characters (wide units) of a UTF-8 text; -1 when it is not valid UTF-8.
    static int NbColumns(const DURVStackedString<40>& text);
};

// Path texts for system calls: conversions between UTF-8 and the locale encoding, and a call
// tried on a UTF-8 path and then on its locale form.
#pragma once

#include <cerrno>
#include <cstring>

#include "durv_iconv.h"

namespace DURVPrivate {

// A converted text, released when it goes out of scope; null when the conversion failed.
// Reentrant; the conversion itself is thread-safe (durv_iconv.h).
template <char* (*Convert)(const char*), void (*Release)(char*)> class ConvertedText {
public:
    explicit ConvertedText(const char* source) : text(Convert(source)) {}
    ~ConvertedText() { Release(text); }
    ConvertedText(const ConvertedText&) = delete;
    ConvertedText& operator=(const ConvertedText&) = delete;

    const char* get() const { return text; }

private:
    char* text;
};

using LocaleText = ConvertedText<DURVIconv::UTF8ToLocale, DURVIconv::releaseLocale>;
using Utf8Text = ConvertedText<DURVIconv::localeToUTF8, DURVIconv::releaseUTF8>;

// call(path) -> bool is tried with the UTF-8 text, then with its locale form when that differs;
// returns whether an attempt succeeded. A null path fails without a call. Thread-safe as far as
// call is.
template <typename Call> bool TryPathForms(const char* utf8Path, Call call) {
    if (!utf8Path)
        return false;
    if (call(utf8Path))
        return true;
    const LocaleText locale(utf8Path);
    return locale.get() && std::strcmp(locale.get(), utf8Path) != 0 && call(locale.get());
}

// As TryPathForms, for calls that change what they reach: the locale form is tried only when
// the UTF-8 attempt failed because that path names nothing (errno ENOENT), so an entry that
// exists under the UTF-8 name but refuses the call never lets another file take its place.
template <typename Call> bool TryPathFormsIfMissing(const char* utf8Path, Call call) {
    bool named = false;
    return TryPathForms(utf8Path, [&](const char* path) {
        if (named)
            return false;
        if (call(path))
            return true;
        named = errno != ENOENT;
        return false;
    });
}

} // namespace DURVPrivate

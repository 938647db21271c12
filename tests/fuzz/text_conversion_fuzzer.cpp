// Fuzz target: the text encoding conversions between UTF-8, the locale's encoding, wide text and
// the byte-counted conversions of an open converter.
//
// Input: 1 byte choosing the converter of the byte-counted conversion, then the text bytes. The
// text is converted up to its first zero byte by the zero-terminated conversions, as wide text
// (whole 32-bit units, zero-terminated) by the wide one, and whole by the byte-counted one.
// UTF-8 that converts to wide text must convert back to the same bytes. The text up to its first
// zero byte also names the codeset of a converter to UTF-8 opened for this input alone: most
// names do not open; one that does converts the whole text and is closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "durv_iconv.h"

namespace {

struct Codesets {
    char const* from;
    char const* to;
};
constexpr Codesets kConverters[] = {
    {"UTF-8", "UTF-16LE"}, {"UTF-16LE", "UTF-8"},   {"UTF-8", "WCHAR_T"},
    {"WCHAR_T", "UTF-8"},  {"ISO-8859-1", "UTF-8"}, {"UTF-8", "ISO-8859-1"},
};
constexpr size_t kConverterCount = sizeof kConverters / sizeof kConverters[0];

// The converters stay open for the whole run, as a long-lived caller keeps them.
DURVIconvHandle* Converter(size_t index) {
    static DURVIconvHandle* handles[kConverterCount] = {};
    if (handles[index] == nullptr) {
        handles[index] = DURVIconv::open(kConverters[index].from, kConverters[index].to);
    }
    return handles[index];
}

void Zero(char const* text) {
    DURVIconv::releaseUTF8(DURVIconv::localeToUTF8(text));
    DURVIconv::releaseLocale(DURVIconv::UTF8ToLocale(text));
    DURVStackedString<40> utf8("unchanged");
    (void)DURVIconv::localeToUTF8(text, utf8);
    (void)DURVIconv::NbColumns(text);

    wchar_t* const wide = DURVIconv::UTF8ToWide(text);
    if (wide == nullptr) {
        return;
    }
    char* const back = DURVIconv::wideToUTF8(wide);
    if (back == nullptr || std::strcmp(back, text) != 0) {
        std::abort();
    }
    DURVIconv::releaseUTF8(back);
    DURVIconv::releaseWide(wide);
}

void Wide(uint8_t const* data, size_t size) {
    std::vector<wchar_t> units(size / sizeof(wchar_t) + 1, L'\0');
    std::memcpy(units.data(), data, size / sizeof(wchar_t) * sizeof(wchar_t));
    DURVIconv::releaseUTF8(DURVIconv::wideToUTF8(units.data()));
    DURVStackedString<40> utf8("unchanged");
    (void)DURVIconv::wideToUTF8(units.data(), utf8);
}

void Named(std::string const& text) {
    std::string const from = text.substr(0, text.find('\0'));
    DURVIconvHandle* const converter = DURVIconv::open(from.c_str(), "UTF-8");
    std::vector<char> const bytes(text.begin(), text.end());
    DURVIconv::releaseUTF8(DURVIconv::convert(converter, bytes.data(), bytes.size()));
    DURVIconv::close(converter);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    DURVIconvHandle* const converter = Converter(data[0] % kConverterCount);
    ++data;
    --size;
    std::string const text(reinterpret_cast<char const*>(data), size);
    Zero(text.c_str());
    Wide(data, size);
    // The bytes alone, in a buffer of their own: nothing behind them may be read.
    std::vector<char> const bytes(text.begin(), text.end());
    DURVIconv::releaseUTF8(DURVIconv::convert(converter, bytes.data(), bytes.size()));
    Named(text);
    return 0;
}

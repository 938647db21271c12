// A process that ends while threads of its own convert texts: the closing of the converters at
// exit must not pull a converter from under a conversion; after the closing each conversion
// gives null.
#include "durv_iconv.h"
#include "work_until_exit.h"

namespace {

// One round through every process-wide converter.
void Convert(int) {
    wchar_t* wide = DURVIconv::UTF8ToWide("d\xc3\xa9j\xc3\xa0 vu");
    char* back = DURVIconv::wideToUTF8(wide);
    char* locale = DURVIconv::UTF8ToLocale("plain text");
    char* utf8 = DURVIconv::localeToUTF8(locale);
    DURVIconv::releaseWide(wide);
    DURVIconv::releaseUTF8(back);
    DURVIconv::releaseLocale(locale);
    DURVIconv::releaseUTF8(utf8);
}

} // namespace

int main() {
    return durv_test::WorkUntilExit(3, Convert);
}

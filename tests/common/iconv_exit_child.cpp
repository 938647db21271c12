// A process that ends while threads of its own convert texts: the closing of the converters at
// exit must not pull a converter from under a conversion. Exits with 0 once every thread has
// converted; a sanitizer's report or a crash shows in its status and on stderr.
#include <atomic>
#include <pthread.h>
#include <sched.h>

#include "durv_iconv.h"

namespace {

constexpr int kThreads = 3;
std::atomic<int> converting{0};

// Converts for as long as the process lives, through every process-wide converter; after the
// closing each conversion gives null.
void* ConvertForEver(void*) {
    bool counted = false;
    for (;;) {
        wchar_t* wide = DURVIconv::UTF8ToWide("d\xc3\xa9j\xc3\xa0 vu");
        char* back = DURVIconv::wideToUTF8(wide);
        char* locale = DURVIconv::UTF8ToLocale("plain text");
        char* utf8 = DURVIconv::localeToUTF8(locale);
        DURVIconv::releaseWide(wide);
        DURVIconv::releaseUTF8(back);
        DURVIconv::releaseLocale(locale);
        DURVIconv::releaseUTF8(utf8);
        if (!counted) {
            counted = true;
            ++converting;
        }
    }
    return nullptr;
}

} // namespace

int main() {
    for (int i = 0; i < kThreads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ConvertForEver, nullptr) != 0)
            return 2;
        pthread_detach(thread);
    }
    while (converting.load() < kThreads)
        sched_yield();
    return 0;
}

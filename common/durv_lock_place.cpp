// Places of lock takes: frame-pointer walks within the thread's stack, and their text.
#include "durv_lock_place.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// The bounds of the calling thread's stack, read once per thread. Trivial thread-local state:
// thread-local objects with destructors would keep a package that links the check from being
// unloaded.
thread_local uintptr_t stackLow = 0;
thread_local uintptr_t stackHigh = 0;

void ReadStackBounds() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        stackLow = reinterpret_cast<uintptr_t>(low);
        stackHigh = stackLow + size;
    }
    pthread_attr_destroy(&attributes);
}

// Where an address lies: the file of its object and its address as addr2line reads it there
// (an offset in a position-independent object, the address itself in a fixed one).
struct Location {
    std::string file;
    uintptr_t address;
};

Location LocationOf(void* frame) {
    // A return address points after its call: one byte back is inside the call.
    uintptr_t const address = reinterpret_cast<uintptr_t>(frame) - 1;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr)
        return {std::string(), address};
    uintptr_t const base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    auto const* header = static_cast<ElfW(Ehdr) const*>(info.dli_fbase);
    std::string file = info.dli_fname[0] != '\0' ? info.dli_fname : "/proc/self/exe";
    return {file, header->e_type == ET_DYN ? address - base : address};
}

// Writes what addr2line says of the addresses, all in one file, or false when it said nothing.
bool PrintSymbolized(std::string const& file, std::vector<uintptr_t> const& addresses) {
    std::string command = "addr2line -Cfpie '" + file + "'";
    for (uintptr_t const address : addresses) {
        char word[32];
        std::snprintf(word, sizeof word, " 0x%" PRIxPTR, address);
        command += word;
    }
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    bool said = false;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::fprintf(stderr, "  %s", line);
        said = true;
    }
    pclose(pipe);
    return said;
}

} // namespace

__attribute__((noinline)) DURVPrivate::LockPlace DURVPrivate::CallersPlace() {
    if (stackHigh == 0)
        ReadStackBounds();
    LockPlace place{};
    // Each frame starts with the caller's frame pointer, then the return address into it.
    auto const* frame = static_cast<void* const*>(__builtin_frame_address(0));
    bool first = true;
    while (place.count < LockPlace::Depth) {
        auto const at = reinterpret_cast<uintptr_t>(frame);
        if (at < stackLow || at + 2 * sizeof(void*) > stackHigh || at % sizeof(void*) != 0)
            break;
        void* const returnAddress = frame[1];
        if (returnAddress == nullptr)
            break;
        if (!first)
            place.frames[place.count++] = returnAddress;
        first = false;
        auto const* next = static_cast<void* const*>(frame[0]);
        if (next <= frame)
            break;
        frame = next;
    }
    return place;
}

void DURVPrivate::PrintPlace(LockPlace const& place) {
    // One addr2line for each run of calls in one file.
    for (int first = 0; first < place.count;) {
        Location const location = LocationOf(place.frames[first]);
        std::vector<uintptr_t> addresses{location.address};
        int end = first + 1;
        for (; end < place.count; ++end) {
            Location const next = LocationOf(place.frames[end]);
            if (next.file != location.file)
                break;
            addresses.push_back(next.address);
        }
        if (location.file.empty() || !PrintSymbolized(location.file, addresses)) {
            for (int i = first; i < end; ++i)
                std::fprintf(stderr, "  %p\n", place.frames[i]);
        }
        first = end;
    }
}

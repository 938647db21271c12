// Loads, binds, lists and unloads a package again and again, as an engine that reloads packages
// does, and tells what the cycles leave behind.
#pragma once

#include <cstddef>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>

#include "host_kernel.h"
#include "host_package.h"

#if defined(__SANITIZE_ADDRESS__)
#define DURV_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DURV_TEST_LSAN 1
#endif
#endif
#ifdef DURV_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// What a cycle does with the package between its load and its unload.
using PackageUse = void (*)(HostPackage& package, HostKernel& kernel);

// One cycle: load and bind the package, list its models (expecting `models`), hand it to `use`
// (when given), unload it; the package must be gone from the process afterwards.
inline void CyclePackage(char const* path, HostKernel& kernel, size_t models,
                         PackageUse use = nullptr) {
    {
        HostPackage package;
        std::string error;
        ASSERT_TRUE(package.Load(path, kernel, &error)) << error;
        ASSERT_EQ(package.Models().size(), models);
        if (use != nullptr)
            use(package, kernel);
    }
    void* stillThere = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (stillThere != nullptr)
        dlclose(stillThere);
    ASSERT_EQ(stillThere, nullptr) << path << " stays loaded after its unload";
}

// Runs `cycles` cycles and checks that they leave nothing behind. Under AddressSanitizer,
// LeakSanitizer looks for what the unloaded copies allocated and nobody can reach any more (the
// heap in use says nothing there: the sanitizer adds exit-handler entries of its own to every
// load). Elsewhere the heap in use may grow by at most `slack` bytes, the C library's own
// bookkeeping of loads, counted after a few first cycles.
inline void ExpectCyclesKeepNothing(char const* path, HostKernel& kernel, size_t models, int cycles,
                                    long slack, PackageUse use = nullptr) {
    for (int i = 0; i < 20; ++i)
        CyclePackage(path, kernel, models, use);
    size_t const before = mallinfo2().uordblks;
    for (int i = 0; i < cycles; ++i)
        CyclePackage(path, kernel, models, use);
#ifdef DURV_TEST_LSAN
    (void)before;
    (void)slack;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leaks reported above";
#else
    long const kept = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(before);
    EXPECT_LE(kept, slack) << kept / cycles << " bytes a cycle";
#endif
}

// The bytes that the process's heap holds in blocks in use, for tests that bound what a piece of
// code keeps: from the sanitizer's own allocator in the sanitizer builds, from the C library's
// otherwise.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DURV_SANITIZER_HEAP
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DURV_SANITIZER_HEAP
#endif
#endif

#ifdef DURV_SANITIZER_HEAP
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// gcc ships the sanitizers' allocator interface in its run-time libraries without the header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#else
#include <malloc.h>
#endif

inline size_t HeapInUse() {
#ifdef DURV_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

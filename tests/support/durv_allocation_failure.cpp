// Replacements of the global operator new and delete that fail when a test asks for it.
#include "durv_allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations left before the armed failure on this thread; negative when none is armed.
thread_local long countdown = -1;
thread_local bool fired = false;
// Allocations above this size fail on every thread; 0: none.
std::atomic<std::size_t> failAbove{0};

void* Allocate(std::size_t size) {
    std::size_t const limit = failAbove.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit)
        throw std::bad_alloc();
    if (countdown >= 0 && countdown-- == 0) {
        fired = true;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size != 0 ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* AllocateOrNull(std::size_t size) noexcept {
    try {
        return Allocate(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

} // namespace

namespace AllocationFailure {

void Arm(long n) {
    fired = false;
    countdown = n;
}

void Disarm() {
    countdown = -1;
}

bool Fired() {
    return fired;
}

void FailAbove(std::size_t bytes) {
    failAbove.store(bytes, std::memory_order_relaxed);
}

} // namespace AllocationFailure

// Every form that a sanitizer runtime would otherwise serve from its own allocator is replaced,
// so that each block is freed by the family that allocated it.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::nothrow_t const&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::nothrow_t const&) noexcept {
    std::free(block);
}

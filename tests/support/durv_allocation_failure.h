// Allocation failures on demand, for tests of what a failed allocation leaves behind. A program
// that links durv_allocation_failure gets replacements of the global operator new and delete
// (malloc and free underneath); nothing fails until a thread arms a failure.
#pragma once

#include <cstddef>
#include <new>

namespace AllocationFailure {

// The calling thread's allocation number n from now (0: the very next one) throws
// std::bad_alloc; the allocations after it succeed again. Reentrant.
void Arm(long n);
// Cancels a failure that has not happened yet. Reentrant.
void Disarm();
// Whether the failure armed last on the calling thread has happened.
bool Fired();
// From now on every allocation of more than bytes fails, on every thread (0: none fails for its
// size): for a failure in a thread the test does not run, such as a component's.
void FailAbove(std::size_t bytes);

// Calls call() with a failure at each of its allocations in turn (the first, then the second,
// ...), catching the std::bad_alloc, and after each attempt calls check(n, failed); stops after
// the first attempt that no failure reached. The number of attempts that failed.
template <typename Call, typename Check> long AtEachAllocation(Call call, Check check) {
    for (long n = 0;; ++n) {
        Arm(n);
        try {
            call();
        } catch (std::bad_alloc const&) {
        }
        bool const fired = Fired();
        Disarm();
        check(n, fired);
        if (!fired)
            return n;
    }
}

} // namespace AllocationFailure

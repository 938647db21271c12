// Where a thread took a lock, for the reports of the lock checks of the test builds
// (DURV_LOCK_RANKS): the return addresses of the calls that led there, read from the frame
// pointers (the test builds keep them), and written out with the functions, files and lines that
// addr2line finds for them.
#pragma once

#ifdef DURV_LOCK_RANKS

namespace DURVPrivate {

// The innermost calls of a place. Trivial: the lock checks keep places in thread-local storage.
struct LockPlace {
    static constexpr int Depth = 10;
    void* frames[Depth];
    int count;
};

// The place of the caller of the function that calls it (that function's own frame left out).
// Reads only the calling thread's stack, within its bounds.
LockPlace CallersPlace();

// Writes the place to stderr, one call a line, each indented by two spaces.
void PrintPlace(LockPlace const& place);

} // namespace DURVPrivate

#endif

// File locking: exclusive, non-blocking, advisory locks on files and folders.
#pragma once

#include <cstdint>

#include "durv_string.h"

class DURVFile;

// One lock on one path, shared by the copies of a DURVFileLocker through its reference count;
// deleted, and so unlocked, when the count drops to zero. Reentrant, as the lockers that
// share it (the count has no lock).
class DURVFileLockerHandle {
public:
    DURVFileLockerHandle() = default;
    virtual ~DURVFileLockerHandle() = default;
    DURVFileLockerHandle(const DURVFileLockerHandle&) = delete;
    DURVFileLockerHandle& operator=(const DURVFileLockerHandle&) = delete;

    // Whether the lock is held.
    virtual explicit operator bool() const = 0;
    virtual DURVStackedString<40> GetPath() const = 0;
    virtual bool TryLock() = 0;
    virtual bool TryUnlock() = 0;

    void IncreaseRefCount() { ++refCount; }
    // Deletes the handle when the count was 1 or less.
    void DecreaseRefCount();

private:
    int32_t refCount = 1;
};

// An exclusive lock on an existing file or folder (the folder itself is locked, no lock file is
// made), taken without waiting. The lock holds between processes and between lockers of one
// process; it is advisory: code that does not lock can still read and write. Copies share one
// lock, released when the last copy goes. No operation reports an error. Reentrant: copies of
// one locker must not be made, assigned or destroyed concurrently.
class DURVFileLocker {
public:
    // A locker with no path: false, empty path, and TryLock and TryUnlock give false.
    DURVFileLocker() = default;
    // A locker on the UTF-8 path; with lockNow one lock attempt is made (see operator bool).
    DURVFileLocker(const DURVStackedString<40>& path, bool lockNow);
    DURVFileLocker(const DURVFile& file, bool lockNow);
    DURVFileLocker(const DURVFileLocker& other);
    DURVFileLocker& operator=(const DURVFileLocker& other);
    ~DURVFileLocker();

    // Whether the lock is held.
    explicit operator bool() const;
    // The full path given at construction.
    DURVStackedString<40> GetPath() const;
    // Takes the lock unless another holder has it; true at once when already held. False when
    // the path is missing, unreadable or locked elsewhere.
    bool TryLock();
    // Releases the lock when held; true (false without a path).
    bool TryUnlock();

private:
    DURVFileLockerHandle* handle = nullptr;
};

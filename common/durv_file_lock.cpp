// File locking with flock on a read-only descriptor of the locked path.
#include "durv_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "durv_file.h"
#include "durv_path_forms.h"

// The lock on one path; the folder and file kinds below differ only by name.
class DURVFileLockerHandlePath : public DURVFileLockerHandle {
public:
    // Releases the lock when the last DURVFileLocker sharing this handle lets go, since
    // DecreaseRefCount deletes the handle at that point.
    ~DURVFileLockerHandlePath() override { Unlock(); }

    explicit operator bool() const override { return descriptor >= 0; }
    DURVStackedString<40> GetPath() const override { return path; }
    bool TryLock() override { return Lock(); }
    bool TryUnlock() override {
        Unlock();
        return true;
    }

protected:
    DURVFileLockerHandlePath(const DURVFile& file, bool lockNow) : path(file.GetFullPath()) {
        if (lockNow)
            Lock();
    }

private:
    bool Lock() {
        if (descriptor >= 0)
            return true;
        // Non-blocking open: a FIFO without a writer must not hang a lock that never waits.
        DURVPrivate::TryPathForms(path.data, [this](const char* form) {
            // Read-only access is enough, because flock needs only an open descriptor and not
            // write access, so folders and read-only files can be locked too.
            descriptor = open(form, O_RDONLY | O_NONBLOCK);
            return descriptor >= 0;
        });
        if (descriptor < 0)
            return false;
        // With LOCK_NB, a lock held through another open descriptor, in this or another process,
        // fails at once. The descriptor is then closed and reset to -1 so operator bool reports
        // false.
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        close(descriptor);
        descriptor = -1;
        return false;
    }

    void Unlock() {
        if (descriptor < 0)
            return;
        flock(descriptor, LOCK_UN);
        close(descriptor);
        descriptor = -1;
    }

    DURVStackedString<40> path; // UTF-8 full path
    int32_t descriptor = -1;    // -1 while the lock is not held
};

class DURVFileLockerHandleDirectory final : public DURVFileLockerHandlePath {
public:
    DURVFileLockerHandleDirectory(const DURVFile& file, bool lockNow)
        : DURVFileLockerHandlePath(file, lockNow) {}
};

class DURVFileLockerHandleFile final : public DURVFileLockerHandlePath {
public:
    DURVFileLockerHandleFile(const DURVFile& file, bool lockNow)
        : DURVFileLockerHandlePath(file, lockNow) {}
};

void DURVFileLockerHandle::DecreaseRefCount() {
    // The post-decrement compares the old count: a count of 1 deletes the handle, while a count of
    // 2 drops to 1 and the handle stays.
    if (refCount-- <= 1)
        delete this;
}

DURVFileLocker::DURVFileLocker(const DURVStackedString<40>& path, bool lockNow)
    : DURVFileLocker(DURVFile(path.data), lockNow) {}

DURVFileLocker::DURVFileLocker(const DURVFile& file, bool lockNow) {
    // Folders and files get distinct handle kinds but lock the same way, by opening the path
    // read-only.
    if (file.IsDirectory())
        handle = new DURVFileLockerHandleDirectory(file, lockNow);
    else
        handle = new DURVFileLockerHandleFile(file, lockNow);
}

DURVFileLocker::DURVFileLocker(const DURVFileLocker& other) : handle(other.handle) {
    if (handle)
        handle->IncreaseRefCount();
}

DURVFileLocker& DURVFileLocker::operator=(const DURVFileLocker& other) {
    if (this == &other)
        return *this;
    // Raising before lowering keeps a shared handle counted throughout. For example, two copies at
    // count 2 go to 3, then back to 2.
    if (other.handle)
        other.handle->IncreaseRefCount();
    if (handle)
        handle->DecreaseRefCount();
    handle = other.handle;
    return *this;
}

DURVFileLocker::~DURVFileLocker() {
    if (handle)
        handle->DecreaseRefCount();
}

DURVFileLocker::operator bool() const {
    // A locker without a handle reads false, as with the default constructor or a copy of such a
    // locker.
    return handle && static_cast<bool>(*handle);
}

DURVStackedString<40> DURVFileLocker::GetPath() const {
    return handle ? handle->GetPath() : DURVStackedString<40>();
}

bool DURVFileLocker::TryLock() {
    return handle && handle->TryLock();
}

bool DURVFileLocker::TryUnlock() {
    // Returns true whenever a handle exists, whether or not the lock was held.
    return handle && handle->TryUnlock();
}

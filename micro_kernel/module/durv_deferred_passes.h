// The Dynamic passes that a Set leaves to the package code around it on the same thread: an
// outer Set or Get whose property callback made the Set, or a sequential Core.
#pragma once

#include <exception>

class DURVComponent;

namespace DURVPrivate {

// One level on the calling thread, for its scope: a checked Set or Get, or a sequential Core
// (SequentialCore, which holds the component's lifeLock and maybe a writer's outputMutex). A
// component's Set asks the innermost level for its pass; only the outermost level holds passes,
// and runs them when it finishes, once its own callbacks have returned and its locks are given
// back, before it returns to its caller: a pass takes componentLock, which comes before
// valueLock, ioLock and lifeLock (durv_lock_order.h). A level is the package's own code, reached
// through a slot of a module's vtable, so whichever copy of the SDK calls it, the passes run
// before that call returns. Levels nest on one thread; each thread has its own.
class DeferredPasses {
public:
    DeferredPasses();
    // Leaves the level. When Finish did not run (what the level wraps raised), the outermost one
    // still runs its passes, each asked by a Set that returned; what they raise is reported while
    // the exception in flight passes on.
    ~DeferredPasses();
    DeferredPasses(DeferredPasses const&) = delete;
    DeferredPasses& operator=(DeferredPasses const&) = delete;

    // Leaves the pass of the component to the outermost level: once however often it is asked.
    // Thread-safe.
    void AskPass(DURVComponent& component);
    // Leaves the level; the outermost one then runs its passes in the order first asked for.
    // Every pass runs whatever the ones before raise: the first exception passes on once all
    // have run, the later ones are reported.
    void Finish();

    // Drops the passes of the component that the levels of every thread still hold, so that
    // none runs on it once it is gone: for its destructor. Thread-safe; never waits for a pass.
    static void Forget(DURVComponent const& component);

private:
    // The first component whose pass this level holds, taken out of the table; null when none.
    DURVComponent* TakeNext();
    // Runs the passes; returns the first exception, or reports every one when unwinding.
    std::exception_ptr RunPasses(bool unwinding);
};

} // namespace DURVPrivate

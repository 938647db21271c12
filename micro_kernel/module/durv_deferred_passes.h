// The Dynamic passes deferred to the outermost level of a thread: the checked Sets running on it,
// one inside another when a set-callback sets a property, a Get whose get-callback sets one, a
// writer's run of the sequential Cores downstream, and a sequential start or death.
#pragma once

#include <vector>

class DURVComponent;

namespace DURVPrivate {

// One level of deferral on the calling thread, for its scope: a checked Set or Get, a writer's run
// of the sequential Cores downstream (which holds outputMutex and the readers' lifeLocks), or a
// sequential start or death (which holds the component's lifeLock). The outermost level of the
// thread holds the passes asked for under it, and runs them once it has returned from its own
// callbacks and given back its locks: a pass takes the engine's symbol-table lock and
// componentLock, which come before those (durv_lock_order.h). Thread-bound.
class DeferredPasses {
public:
    DeferredPasses();
    // Leaves the level. When Finish did not run (the Set raised), the outermost one drops the
    // passes asked for under it, as a Set that raises runs no pass.
    ~DeferredPasses();
    DeferredPasses(DeferredPasses const&) = delete;
    DeferredPasses& operator=(DeferredPasses const&) = delete;

    // Asks the outermost level for a pass of the component (one per component however often it
    // is asked).
    void AskPass(DURVComponent& component);
    // Leaves the level; the outermost one then runs the passes asked for under it, in the order
    // they were first asked for, outside every Set: a Set inside a Dynamic operation is one of
    // its own. A pass that raises ends the walk, and its exception passes on.
    void Finish();

private:
    std::vector<DURVComponent*> passes_; // of the outermost level, in the order first asked for
};

} // namespace DURVPrivate

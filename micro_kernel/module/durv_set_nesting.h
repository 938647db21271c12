// The checked Sets running on one thread, one inside another when a set-callback sets a
// property or inside a writer's run of the sequential Cores downstream: the Dynamic passes they
// ask for wait for the outermost level.
#pragma once

#include <vector>

class DURVComponent;

namespace DURVPrivate {

// One checked Set on the calling thread, or a writer's run of the sequential Cores downstream
// (which holds outputMutex and the readers' lifeLocks), for its scope. A pass asked for under it is
// left to the outermost Set of the thread, which runs it once it has returned from its own
// callbacks and given back valueLock and ioLock: a pass takes the engine's symbol-table lock and
// componentLock, which come before those (durv_lock_order.h). Thread-bound.
class SetNesting {
public:
    SetNesting();
    // Leaves the level. When Finish did not run (the Set raised), the outermost one drops the
    // passes asked for under it, as a Set that raises runs no pass.
    ~SetNesting();
    SetNesting(SetNesting const&) = delete;
    SetNesting& operator=(SetNesting const&) = delete;

    // Asks the outermost Set for a pass of the component (one per component however often it is
    // asked).
    void AskPass(DURVComponent& component);
    // Leaves the level; the outermost one then runs the passes asked for under it, in the order
    // they were first asked for, outside every Set: a Set inside a Dynamic operation is one of
    // its own. A pass that raises ends the walk, and its exception passes on.
    void Finish();

private:
    std::vector<DURVComponent*> passes_; // of the outermost Set, in the order first asked for
};

} // namespace DURVPrivate

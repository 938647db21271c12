// The Dynamic passes deferred to the outermost level of a thread: the checked Sets running on it,
// one inside another when a set-callback sets a property, a Get whose get-callback sets one, a
// sequential start, Core or death, and a writer's run of the sequential Cores downstream.
#pragma once

#include <exception>
#include <vector>

class DURVComponent;

namespace DURVPrivate {

// One level of deferral on the calling thread, for its scope: a checked Set or Get, a sequential
// start, Core or death (which holds the component's lifeLock), or a writer's run of the sequential
// Cores downstream (which holds outputMutex and the readers' lifeLocks). The outermost level of
// the thread holds the passes asked for under it, and runs them once it has returned from its own
// callbacks and given back its locks: a pass takes the engine's symbol-table lock and
// componentLock, which come before those (durv_lock_order.h).
// A pass asked for and not begun is owed to its component in a table beside the component's
// record: the component's shutdown (through FreeBuffers) drops it, with one begun that does not
// hold componentLock yet, and its destructor drops it and waits for one begun, so that no level
// runs a pass on a component that is gone. Only the Sets of components ask for passes, and the
// package's copy of the code keeps them: a component's Set, sequential Core, FreeBuffers and
// destructor run the package's copy whichever copy calls them, through their slots.
// Where the engine's copy of the code runs a sequential start or death (Start, Shutdown) or a
// writer's run of the Cores, its levels are its own: the Sets of the Birth, Banzai, Death or Core
// inside find no level of the package's outside theirs, and no code of the package's runs once
// the engine's copy gives its locks back. Such an outermost level hands its passes to the pass
// thread (durv_pass_thread.h), which runs them once it can take their locks: a level that finds
// its thread holding a component's lifeLock (the records tell, whichever copy took it), and the
// level of a sequential Core run by another copy's writer, which still holds its outputMutex. A
// handed pass whose Sets were all made while the component ran (started, no shutdown begun) is
// not run: it would change nothing while the component runs, and a level that ends after a
// shutdown of it runs nothing either. The passes of a component's own sequential death are not
// handed: they stay owed, and its shutdown makes one. A pass asked while its component did not
// run, which meets it started again (any level, as the pass thread may come late), or is still
// owed at its shutdown, is made by that shutdown: the Set that asked must have it. The levels
// are reentrant; the table is thread-safe.
class DeferredPasses {
public:
    // What holds locks around the level when it is the outermost of this copy: code of this copy
    // (or nothing), or the other copy's run of the sequential Cores downstream of a writer.
    enum class Around { ThisCopy, AnotherCopysWriter };

    explicit DeferredPasses(Around around = Around::ThisCopy);
    // Leaves the level. When Finish did not run (what the level wraps raised), the outermost one
    // still runs the passes asked for under it, as each was asked by a Set that returned; what
    // they raise is reported, while the exception in flight passes on.
    ~DeferredPasses();
    DeferredPasses(DeferredPasses const&) = delete;
    DeferredPasses& operator=(DeferredPasses const&) = delete;

    // Asks the outermost level for a pass of the component: one per component however often it
    // is asked, and one more when the pass asked for before was dropped or begun meanwhile.
    void AskPass(DURVComponent& component);
    // Leaves the level; the outermost one then runs the passes asked for under it and still owed,
    // in the order they were first asked for, outside every Set: a Set inside a Dynamic operation
    // is one of its own. Every pass runs whatever the ones before raise: the first exception
    // passes on once all have run, the later ones are reported. Passes handed to the pass thread
    // raise nothing here.
    void Finish();

    // The pass thread's run of passes handed to it: those still owed, in order, each failure
    // reported.
    static void RunHanded(std::vector<DURVComponent*> passes);

    // Drops the passes owed to the component that no level has begun; answers whether one of
    // them was kept for its shutdown, which then makes one pass in their place: the passes of the
    // Sets of its own sequential death, where the other copy runs it, and those asked while the
    // component did not run. Thread-safe; never waits.
    static bool DropOwed(DURVComponent const& component);
    // Drops them, then waits until the passes begun on the component are over: afterwards no
    // level touches it. Thread-safe; for its destructor.
    static void DropOwedAndAwaitBegun(DURVComponent const& component);

private:
    // Runs the owed passes of passes_ (see Finish), or hands them to the pass thread; what they
    // raise goes to the first exception returned, or into a report when one is kept already or
    // when unwinding.
    std::exception_ptr RunPasses(bool unwinding);

    Around around_;
    std::vector<DURVComponent*> passes_; // of the outermost level, in the order first asked for
};

} // namespace DURVPrivate

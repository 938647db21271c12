// Keeps a component's Dynamic passes out of its shutdown without making a Set wait for it. Both
// copies of the SDK code decide on the component's record: a shutdown keeps the dying bit of the
// component, which is no longer started, set from its first step to its clean-up, and takes
// componentLock once after it has set the bit, so that the pass that held the lock is over and
// every later one finds the bit. A pass that finds it is deferred: the shutdown's FreeBuffers,
// its last step, which runs in the package's copy through the component's vtable, runs it once.
// Which passes were deferred is kept beside the component's record, in a table of the package's
// copy: only the passes (reached from Sets, through their slots) and FreeBuffers and the
// destructor touch it. Thread-safe: one lock guards the table.
#pragma once

class DURVComponent;

namespace DURVPrivate {

// Whether the record says that a shutdown keeps passes out; read under componentLock.
bool ShutdownKeepsPassesOut(DURVComponent const& component);
// Records that a pass of the component was deferred to the end of its shutdown.
void DeferPastShutdown(DURVComponent const& component);
// Whether a pass was deferred since the last call; forgets it.
bool TakeDeferredPass(DURVComponent const& component);

} // namespace DURVPrivate

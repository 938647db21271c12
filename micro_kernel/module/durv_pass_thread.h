// The thread that runs the Dynamic passes asked for where the other copy of the code holds the
// locks around the Set: no code of this copy runs once it gives them back (durv_deferred_passes.h).
#pragma once

#include <vector>

class DURVComponent;

namespace DURVPrivate {

// Hands the passes to the pass thread, which runs those still owed, in order, each once it can
// take the pass's locks. The thread starts at the first hand-off and stops with the package (its
// unload, or the end of the process); passes handed after that are dropped with a report.
// Thread-safe; never waits.
void HandToPassThread(std::vector<DURVComponent*> passes);

// Waits until the pass thread has run or dropped every pass handed to it so far: for an engine
// about to go away while the package stays (the tests' stand-in engine lives for one test).
void AwaitIdlePassThread();

} // namespace DURVPrivate

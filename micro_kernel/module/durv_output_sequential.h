// The sequential components downstream of an output, run in the writer's thread.
#pragma once

class DURVOutputImplementation;

namespace DURVPrivate {

// Called by the writing protocol after each written slot was published or dropped: under the
// output's outputMutex, runs SequentialCore of the owner module of every connected input whose
// module is not threaded, in this thread, and publishes a module's state flags when its cycle
// changed them. What a cycle throws passes on (outputMutex released); the later inputs are not
// visited. An input made outside a module is skipped. Reentrant: the output's writer thread.
void CallSequentialComponents(DURVOutputImplementation& output);

} // namespace DURVPrivate

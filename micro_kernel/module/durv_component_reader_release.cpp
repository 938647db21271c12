// Shutdown's release of the readers of a component's outputs: every connected input that holds
// elements or is inside a read is pulled out of it through the reconnection hand-shake.
#include "durv_component.h"
#include "durv_input.h"
#include "durv_output.h"

namespace {

// The inputs connected to output, read as the engine's copy reads them: with no lock.
DURVList<DURVInput*>& ConnectedInputs(DURVOutput* output) DURV_NO_THREAD_SAFETY_ANALYSIS {
    return static_cast<DURVOutputImplementation*>(output)->connectedInputs;
}

} // namespace

void DURVComponent::FreeReaders() {
    for (DURVOutput* output : FixedOutputs()) {
        for (DURVInput* input : ConnectedInputs(output)) {
            auto& reader = *static_cast<DURVInputImplementation*>(input);
            reader.inputMutex.Lock();
            reader.acknowledgeEvent.Reset();
            reader.reconnecting.Raise();
            if (reader.heldCount.load() != 0 || reader.insideStartReading) {
                reader.interruptEvent.Set();
                reader.inputMutex.Release();
                reader.acknowledgeEvent.Wait(-1);
                reader.acknowledgeEvent.Reset();
            } else {
                reader.inputMutex.Release();
            }
            reader.reconnecting.Lower();
        }
    }
}

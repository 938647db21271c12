// Shutdown's release of the readers of a component's outputs: every connected input that holds
// elements or is inside a read is pulled out of it through the reconnection hand-shake.
#include "durv_component.h"
#include "durv_input.h"
#include "durv_output.h"

void DURVComponent::FreeReaders() {
    for (DURVOutput* output : FixedOutputs()) {
        auto& implementation = *static_cast<DURVOutputImplementation*>(output);
        for (DURVInput* input : implementation.connectedInputs) {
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

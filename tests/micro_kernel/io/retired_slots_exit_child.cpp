// A process that ends while threads of its own free output buffers under held slots and let the
// slots go: nothing that keeping the blocks uses may go with the static destructors.
#include "durv_event.h"
#include "durv_output.h"
#include "work_until_exit.h"

namespace {

constexpr int kThreads = 3;
// An output per thread, never deleted: it must not go with the static destructors itself.
DURVOutputImplementation* outputs[kThreads];

DURVOutputImplementation* MakeOutput() {
    auto* output = new DURVOutputImplementation();
    output->definition.type = DURVTypeInfo(DURVType::Vector | DURVType::Integer8);
    output->definition.fifoSize = 2;
    output->definition.outputSubsampling = 1;
    output->monitor =
        DURVIOMonitorImplementation::CreateMonitor(new DURVEvent(false, nullptr), output, 2, 1);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    DURVMutexGuard guard(fifo.mutex);
    fifo.registeredReaders = 1;
    fifo.readerBytes[0] = SamplingReader;
    return output;
}

// Allocates, publishes an element, holds it as reader 0, frees the buffer under it and lets it
// go; the next round's allocation frees the block kept for it.
void HoldAcrossFree(int thread) {
    if (outputs[thread] == nullptr)
        outputs[thread] = MakeOutput();
    DURVOutputImplementation& output = *outputs[thread];
    DURVIOMonitorImplementation& fifo = *output.monitor;
    output.AllocOutputBuffer(8, true);
    fifo.PublishStep(fifo.StartWriting(), false);
    DURVEvent* own = nullptr;
    DURVEvent* cut = nullptr;
    DURVListIterator held;
    fifo.StartReadingX(0, &own, &cut, &held);
    output.FreeBuffer();
    fifo.StopReading(0, held);
}

} // namespace

int main() {
    return durv_test::WorkUntilExit(kThreads, HoldAcrossFree);
}

// HostKernel: the connection side of the stand-in engine.
#include "durv_input.h"
#include "durv_output.h"
#include "host_fifo_readers.h"
#include "host_kernel.h"

void HostKernel::SignalFifoOverflow(void*) {
    fifoOverflows_.fetch_add(1);
}

int HostKernel::GetNbFifoOverflows() {
    return fifoOverflows_.load();
}

bool HostKernel::Attach(DURVOutput& output, DURVInput& input) {
    auto& writer = static_cast<DURVOutputImplementation&>(output);
    auto& reader = static_cast<DURVInputImplementation&>(input);
    if (reader.fifo.load() != nullptr || writer.monitor == nullptr)
        return false;
    HostFifo& fifo = *writer.monitor;
    int const index = HostFifoReaders::FreeIndex(fifo);
    if (index < 0 || !HostFifoReaders::Register(fifo, index, reader.definition.readerType,
                                                reader.definition.subsampling))
        return false;
    reader.connectedOutput = &output;
    reader.readerIndex.store(index);
    reader.fifo.store(&fifo);
    reader.connectionEvent.Set();
    DURVMutexGuard guard(writer.outputMutex);
    writer.connectedInputs.Append(&input);
    return true;
}

void HostKernel::Detach(DURVOutput& output, DURVInput& input) {
    auto& writer = static_cast<DURVOutputImplementation&>(output);
    auto& reader = static_cast<DURVInputImplementation&>(input);
    LogElementCall("Detach " + std::string(writer.name.data) + " " + reader.name.data);
    if (HostFifo* fifo = reader.fifo.load()) {
        HostFifoReaders::Unregister(*fifo, reader.readerIndex.load());
        reader.fifo.store(nullptr);
        reader.connectedOutput = nullptr;
    }
    DURVMutexGuard guard(writer.outputMutex);
    DURVListItem<DURVInput*>* item = writer.connectedInputs.Find(&input);
    if (item != nullptr)
        writer.connectedInputs.Remove(item);
}

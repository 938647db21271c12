// DURVModule: start and kill, the count of running module threads, module threads run by the
// engine, and the connection queries that module threads poll.
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_kernel_forwarders.h"
#include "durv_module.h"
#include "durv_output.h"
#include "durv_start_block.h"
#include "durv_thread.h"

namespace {

DURVIOMonitorImplementation* FifoOf(DURVOutput& output) {
    return static_cast<DURVOutputImplementation&>(output).monitor;
}

} // namespace

void DURVModule::Start() {
    DURVMutexGuard guard(ioLock);
    SetErrorState(false);
    state.fetch_and(~(DeadFlag | DyingFlag));
    SetStartedState(true);
    killEvent.Reset();
    deathEvent.Reset();
}

void DURVModule::Die() {
    SetDyingState(true);
    killEvent.Set();
}

void DURVModule::OneMoreLife() {
    DURVMutexGuard guard(ioLock);
    ++lives;
}

void DURVModule::LoseOneLife() {
    bool last = false;
    {
        DURVMutexGuard guard(ioLock);
        last = --lives == 0;
    }
    if (last) {
        deathEvent.Set();
    }
}

void DURVModule::CreateThread(DURVThreadFunction function) {
    bool started = false;
    ModuleThreadBlock block{this, function, &started};
    if (!DURV::CreateThread(DURVPrivate::ModuleThread, &block)) {
        Error("Failed to create module thread", 1, 0);
        return;
    }
    DURVPrivate::WaitUntilTaken(started);
}

int* DURVModule::ReaderHandle(int i) {
    // No lock, as the engine's own copy walks the list: its caller keeps the inputs as they are.
    // An index below 0 names the first input; one past the last names none (null).
    if (i >= inputs.count) {
        return nullptr;
    }
    DURVListItem<DURVInput*>* item = inputs.First();
    for (int k = 0; k < i; ++k) {
        item = item->Next();
    }
    if (!item) {
        return nullptr;
    }
    auto& input = static_cast<DURVInputImplementation&>(*item->value);
    // The engine writes the index through this address; the atomic has the int's layout.
    return reinterpret_cast<int*>(&input.readerIndex);
}

bool DURVModule::IsFIFOEmpty(DURVOutput& output) {
    DURVIOMonitorImplementation* fifo = FifoOf(output);
    DURVMutexGuard guard(fifo->mutex);
    for (DURVFastIOSlotItem* item = fifo->slots.First(); item; item = item->Next()) {
        const auto& slot = item->value;
        if (slot.state == Reading) {
            return false;
        }
        if (slot.state == Published && slot.readMask != fifo->fifoReaders) {
            return false;
        }
    }
    return true;
}

bool DURVModule::IsFIFOFull(DURVOutput& output) {
    DURVIOMonitorImplementation* fifo = FifoOf(output);
    DURVMutexGuard guard(fifo->mutex);
    for (DURVFastIOSlotItem* item = fifo->slots.Last(); item; item = item->Prev()) {
        const auto& slot = item->value;
        if (slot.state == Free) {
            return false;
        }
        if (slot.state == Published) {
            return slot.readMask != fifo->fifoReaders;
        }
    }
    return true;
}

void DURVModule::Wait4Handshake(DURVOutput& output) {
    DURVEvent* handshake = &FifoOf(output)->handshakeEvent;
    DURVEvent* events[2] = {&killEvent, handshake};
    DURVEvent::Wait(handshake == &killEvent ? 1 : 2, events, -1);
    if (IsDying()) {
        throw DURVPrivate::ModuleDeath;
    }
}

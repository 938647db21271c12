// Reading an output's FIFO from the engine's side.
#include "host_fifo_reader.h"

#include "durv_output.h"

HostReadResult HostReadSlot(HostFifo& fifo, int r, DURVEvent* extra, DURVListIterator* handle) {
    DURVEvent* own;
    DURVEvent* cut;
    // A read by an index the FIFO does not know takes nothing and leaves the handle alone.
    handle->item = nullptr;
    if (fifo.StartReadingX(r, &own, &cut, handle)) {
        return handle->item ? HostReadResult::Taken : HostReadResult::NotRegistered;
    }
    DURVEvent* events[3] = {own, cut, extra};
    const int result = DURVEvent::Wait(extra ? 3 : 2, events, -1);
    if (result == 2) {
        fifo.AbandonStartReadingX(r);
        return HostReadResult::Extra;
    }
    handle->item = fifo.AchieveStartReadingX(r, result);
    return handle->item ? HostReadResult::Taken : HostReadResult::NotRegistered;
}

HostReader::HostReader(DURVOutputImplementation& output, int readerType, Sink sink)
    : fifo_(*output.monitor), sink_(std::move(sink)), index_(-1) {
    for (int r = 0; r < HostFifo::MaxReaders; ++r) {
        if (HostReaderRegistration::Register(fifo_, r, readerType, 1)) {
            index_ = r;
            thread_ = std::thread([this] { Run(); });
            return;
        }
    }
}

HostReader::~HostReader() {
    Stop();
}

void HostReader::Stop() {
    if (index_ < 0) {
        return;
    }
    stopping_.store(true);
    stop_.Set();
    thread_.join();
    HostReaderRegistration::Unregister(fifo_, index_);
    index_ = -1;
}

void HostReader::Run() {
    DURVListIterator handle;
    try {
        while (!stopping_.load() &&
               HostReadSlot(fifo_, index_, &stop_, &handle) == HostReadResult::Taken) {
            sink_(static_cast<HostFifo::SlotItem*>(handle.item)->value.element);
            fifo_.StopReading(index_, handle);
        }
    } catch (int) {
        // The writer's module was killed, or the FIFO reported a fatal error: reading ends.
    }
}

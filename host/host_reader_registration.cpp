// The engine's side of FIFO reader registration.
#include "host_reader_registration.h"

namespace {

uint32_t Bit(int r) {
    return uint32_t{1} << r;
}

} // namespace

namespace HostReaderRegistration {

int FreeIndex(HostFifo& fifo) {
    fifo.mutex.Lock();
    int free = -1;
    for (int r = 0; r < HostFifo::MaxReaders && free < 0; ++r) {
        if ((fifo.registeredReaders & Bit(r)) == 0) {
            free = r;
        }
    }
    fifo.mutex.Release();
    return free;
}

bool Register(HostFifo& fifo, int r, int readerType, int subsampling) {
    if (r < 0 || r >= HostFifo::MaxReaders || readerType < FifoReader ||
        readerType > SamplingReader) {
        return false;
    }
    const bool fifoKind = readerType <= LastOrNextReader;
    if (fifoKind && (subsampling < 1 || subsampling > 256)) {
        return false;
    }
    fifo.mutex.Lock();
    if (fifo.registeredReaders & Bit(r)) {
        fifo.mutex.Release();
        return false;
    }
    for (HostFifo::SlotItem* item = fifo.slots.First(); item; item = item->Next()) {
        item->value.readingMask &= ~Bit(r);
        item->value.readMask &= ~Bit(r);
    }
    fifo.registeredReaders |= Bit(r);
    if (fifoKind) {
        fifo.fifoReaders |= Bit(r);
    }
    if (readerType == NeverSkippingReader) {
        fifo.blockingReaders |= Bit(r);
    }
    if (readerType == LastOrNextReader) {
        fifo.latestReaders |= Bit(r);
    }
    fifo.readerBytes[r] = static_cast<uint8_t>(fifoKind ? subsampling - 1 : readerType);
    fifo.readerCondition->Subscribe(r);
    fifo.mutex.Release();
    return true;
}

void Unregister(HostFifo& fifo, int r) {
    if (r < 0 || r >= HostFifo::MaxReaders) {
        return;
    }
    fifo.mutex.Lock();
    fifo.registeredReaders &= ~Bit(r);
    fifo.fifoReaders &= ~Bit(r);
    fifo.blockingReaders &= ~Bit(r);
    fifo.latestReaders &= ~Bit(r);
    fifo.readerBytes[r] = 0;
    for (HostFifo::SlotItem* item = fifo.slots.First(); item; item = item->Next()) {
        HostFifo::Slot& slot = item->value;
        slot.readMask &= ~Bit(r);
        if (slot.readingMask & Bit(r)) {
            slot.readingMask &= ~Bit(r);
            if (slot.readingMask == 0) {
                slot.state = Published;
            }
        }
    }
    if (r < fifo.readerCondition->count) {
        fifo.readerCondition->waiting[r] = 0;
    }
    fifo.writerWakeEvent.Set();
    fifo.mutex.Release();
}

} // namespace HostReaderRegistration

// The engine's side of FIFO reader registration.
#include "host_reader_registration.h"

namespace {

// Callers keep r below HostFifo::MaxReaders before calling, because shifting the 32-bit one by 32
// or more is undefined.
uint32_t Bit(int r) {
    return uint32_t{1} << r;
}

// Whether reader index r is registered, or still holds a slot since its reader was removed.
bool Taken(HostFifo& fifo, int r) DURV_REQUIRES(fifo.mutex) {
    if (fifo.registeredReaders & Bit(r))
        return true;
    // A slot whose readingMask still carries bit r keeps index r taken after its reader was
    // removed, so a new reader is never given an index whose bit an earlier reader may still give
    // back.
    for (HostFifo::SlotItem* item = fifo.slots.First(); item; item = item->Next()) {
        if (item->value.readingMask & Bit(r))
            return true;
    }
    return false;
}

// The reader condition runs on the FIFO's mutex (readerCondition->mutex is &fifo.mutex), an
// alias the analysis cannot see: these two say so, and the analysis skips their bodies.
void SubscribeReader(HostFifo& fifo, int r)
    DURV_REQUIRES(fifo.mutex) DURV_NO_THREAD_SAFETY_ANALYSIS {
    fifo.readerCondition->Subscribe(r);
}

// With Cleared, bit r leaves every slot's readMask, so a reader newly placed at r does not find
// slots marked consumed by the reader that used r before.
void ClearReadBits(HostFifo& fifo, int r, HostStaleReadBits staleBits) DURV_REQUIRES(fifo.mutex) {
    if (staleBits == HostStaleReadBits::Left)
        return;
    for (HostFifo::SlotItem* item = fifo.slots.First(); item; item = item->Next()) {
        item->value.readMask &= ~Bit(r);
    }
}

void DisarmReader(HostFifo& fifo, int r) DURV_REQUIRES(fifo.mutex) DURV_NO_THREAD_SAFETY_ANALYSIS {
    // Only indices below count have an entry in waiting, so a higher index has no armed wait to
    // clear.
    if (r < fifo.readerCondition->count) {
        fifo.readerCondition->waiting[r] = 0;
    }
}

} // namespace

namespace HostReaderRegistration {

// The index is free only while the mutex is held; another thread may take it once the guard is
// released, so Register checks Taken again and can still refuse it.
int FreeIndex(HostFifo& fifo) {
    DURVMutexGuard guard(fifo.mutex);
    for (int r = 0; r < HostFifo::MaxReaders; ++r) {
        if (!Taken(fifo, r)) {
            return r;
        }
    }
    return -1;
}

bool Register(HostFifo& fifo, int r, int readerType, int subsampling, HostStaleReadBits staleBits) {
    if (r < 0 || r >= HostFifo::MaxReaders || readerType < FifoReader ||
        readerType > SamplingReader) {
        return false;
    }
    // Types up to LastOrNextReader are the FIFO kinds, and only they take a subsampling.
    const bool fifoKind = readerType <= LastOrNextReader;
    if (fifoKind && (subsampling < 1 || subsampling > 256)) {
        return false;
    }
    DURVMutexGuard guard(fifo.mutex);
    if (Taken(fifo, r)) {
        return false;
    }
    // Bit r is cleared from the slots in the same locked step that registers the reader, so no
    // other thread sees the reader registered with stale consumed marks.
    ClearReadBits(fifo, r, staleBits);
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
    // The byte fits uint8_t because of the earlier check: subsampling 1 stores 0 and 256 stores
    // 255, while other kinds store their type number.
    fifo.readerBytes[r] = static_cast<uint8_t>(fifoKind ? subsampling - 1 : readerType);
    SubscribeReader(fifo, r);
    return true;
}

// An index outside the range is ignored without any report.
void Unregister(HostFifo& fifo, int r, HostStaleReadBits staleBits) {
    if (r < 0 || r >= HostFifo::MaxReaders) {
        return;
    }
    DURVMutexGuard guard(fifo.mutex);
    // readingMask is left untouched, so a slot this reader holds stays held until it is given
    // back.
    fifo.registeredReaders &= ~Bit(r);
    fifo.fifoReaders &= ~Bit(r);
    fifo.blockingReaders &= ~Bit(r);
    fifo.latestReaders &= ~Bit(r);
    fifo.readerBytes[r] = 0;
    ClearReadBits(fifo, r, staleBits);
    DisarmReader(fifo, r);
    // The writer is woken after the masks change, so a writer blocked on this reader re-checks
    // without it.
    fifo.writerWakeEvent.Set();
}

} // namespace HostReaderRegistration

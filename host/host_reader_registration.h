// The engine's side of FIFO reader registration: reader masks, reader bytes and subscriptions.
#pragma once

#include "durv_fastio.h"

using HostFifo = DURVFastIO<DURVIOEltImplementation>;

// Whether a registration and an unregistration clear the reader's bits in the slots' readMask
// (Cleared) or leave them (Left). The engine is not told to clear them: with Left, a reader
// registered at an index that another reader left finds the slots that one consumed marked
// consumed by it.
enum class HostStaleReadBits { Cleared, Left };

namespace HostReaderRegistration {

// The lowest reader index that is free in fifo (Register), or -1 when all 32 are taken.
// Takes the FIFO's mutex. Thread-safe.
int FreeIndex(HostFifo& fifo);

// Registers reader r (0..31) of the given InputReaderType under the FIFO's mutex, as the engine
// does: its bit in registeredReaders, in fifoReaders for types 0 to 2, in blockingReaders for
// type 1 and latestReaders for type 2; its reader byte (input subsampling - 1 for a FIFO
// reader, the type for the others); its bit cleared from every slot's readMask unless staleBits
// is Left; its entry of the reader condition subscribed. False, and nothing changed, for an index
// outside 0..31, a taken index, a type outside 0..4 or a FIFO reader's subsampling outside 1..256.
// An index is taken while it is registered, and while a slot still carries its bit in readingMask:
// its reader was removed while it held the slot, and may still give it back. Thread-safe.
bool Register(HostFifo& fifo, int r, int readerType, int subsampling,
              HostStaleReadBits staleBits = HostStaleReadBits::Cleared);

// Removes reader r under the FIFO's mutex: clears its bits from the reader masks and, unless
// staleBits is Left, from every slot's readMask, clears its reader byte and any armed wait, then
// wakes the writer, which may have been waiting for this reader. A slot the reader holds stays held
// (its readingMask keeps the bit), so the writer never overwrites an element that its reader still
// reads, and the output keeps the element's data while it lets go of its buffers. Thread-safe.
void Unregister(HostFifo& fifo, int r, HostStaleReadBits staleBits = HostStaleReadBits::Cleared);

} // namespace HostReaderRegistration

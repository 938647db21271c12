// The engine's side of FIFO reader registration: reader masks, reader bytes and subscriptions.
#pragma once

#include "durv_fastio.h"

using HostFifo = DURVFastIO<DURVIOEltImplementation>;

namespace HostReaderRegistration {

// The lowest reader index that is not registered in fifo, or -1 when all 32 are taken.
// Takes the FIFO's mutex. Thread-safe.
int FreeIndex(HostFifo& fifo);

// Registers reader r (0..31) of the given InputReaderType under the FIFO's mutex, as the engine
// does: its bit in registeredReaders, in fifoReaders for types 0 to 2, in blockingReaders for
// type 1 and latestReaders for type 2; its reader byte (input subsampling - 1 for a FIFO
// reader, the type for the others); its bit cleared from every slot's masks; its entry of the
// reader condition subscribed. False, and nothing changed, for an index outside 0..31, a taken
// index, a type outside 0..4 or a FIFO reader's subsampling outside 1..256. Thread-safe.
bool Register(HostFifo& fifo, int r, int readerType, int subsampling);

// Removes reader r under the FIFO's mutex: clears its bits from the reader masks and from every
// slot (a slot it alone held becomes Published again), clears its reader byte and any armed
// wait, then wakes the writer, which may have been waiting for this reader. Thread-safe.
void Unregister(HostFifo& fifo, int r);

} // namespace HostReaderRegistration

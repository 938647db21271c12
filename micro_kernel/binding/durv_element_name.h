// Names that the engine reads, and their renaming: the full names of inputs, outputs,
// properties and actions, an output's secondName and a module's name.
//
// Who may read such a name, and when a rename frees the text it replaces. Every rename holds
// the engine's symbol-table lock and the module's ioLock (DURVModule::Rename takes them in that
// order, in the package's copy of the SDK), and the package's moduleRecordLock while it swaps a
// text:
// - the engine reads the names of the package's modules and elements only while it holds its
//   symbol-table lock (durv_kernel_slots.def);
// - code that always runs in the package's copy (the slots of its objects, component code)
//   copies a name under moduleRecordLock (NameCopy), or reads it while it holds the owning
//   module's ioLock. Component code that keeps a name copies it the same way;
// - the non-virtual functions that the engine's copy of the SDK may run on the package's
//   records (Start, Shutdown and what they reach, a writer's sequential cycles) take their own
//   copy's moduleRecordLock in NameCopy, which the package's rename does not hold: they copy a
//   name under the owning module's ioLock, a lock of the shared record
//   (DURVModule::NameCopyUnderIoLock). The copies agree on that lock alone.
// So no reader can hold a replaced text once the rename has published the new one: a rename
// builds the new name in a new heap block, publishes its pointer under moduleRecordLock and
// frees the block it replaced at once, still under ioLock. A name holds one block however often
// it is renamed.
//
// NameCopy is thread-safe; a name has one writer at a time, as each function says.
#pragma once

#include <memory>

#include "durv_lock_order.h"
#include "durv_string.h"

namespace DURVPrivate {

// A copy of the name, taken under moduleRecordLock.
DURVStackedString<40> NameCopy(DURVStackedString<40> const& name);

// The name becomes text, in a heap block of its own; the block it held is freed.
void PublishName(DURVStackedString<40>& name, DURVStackedString<40> const& text);
// The name becomes text (a heap block from new[], adopted, or null). The caller holds
// moduleRecordLock, which guards such a name; it frees the returned block (the one the name
// held) once it has given the lock back.
[[nodiscard]] std::unique_ptr<char[]> PublishName(char*& name, char* text)
    DURV_REQUIRES(DURVPrivate::moduleRecordLock);

// Publishes as the full name newName (null: nothing) followed by the part of the full name
// from position keep on. The caller is the only writer of the name (a rename under ioLock).
void RenameFullName(DURVStackedString<40>& fullName, char const* newName, int keep);

} // namespace DURVPrivate

// Names that the engine reads, and their renaming: the full names of inputs, outputs,
// properties and actions, an output's secondName and a module's name.
//
// The engine reads these names directly from the records, with no lock, whenever it likes; so
// does the engine's copy of the SDK in the non-virtual functions it runs on the package's records
// (Start, Shutdown and what they reach, a writer's sequential cycles). A rename therefore never
// frees or rewrites a text that a name has shown: it publishes the new text in a block of its own
// and keeps the block it replaces until the module is deleted (durv_kept_names.h). A reader that
// loads a name's pointer once sees the old text or the new one, whole and terminated, for as long
// as the module lives. A string's block never gets smaller in a rename and its pointer is stored
// before its length: a reader that copies as the string's copy does (the length, then that many
// bytes) stays inside the block, though it may pair the old length with the new text.
//
// The package's own copies (NameCopy) take moduleRecordLock, under which each rename publishes,
// and so copy a length and a text that go together. The functions that the engine's copy may run
// read with NameText: their copy's moduleRecordLock is not the package's.
//
// NameCopy and NameText are thread-safe; a name has one writer at a time, a rename of its module.
#pragma once

#include <memory>

#include "durv_atomic_field.h"
#include "durv_lock_order.h"
#include "durv_string.h"

namespace DURVPrivate {

// A copy of the name, taken under moduleRecordLock.
DURVStackedString<40> NameCopy(DURVStackedString<40> const& name);
// The text the name shows, read as the engine reads it: one load of its pointer, no lock. Valid
// until the name's module is deleted.
inline char const* NameText(DURVStackedString<40> const& name) {
    return AtomicLoadAcquire(name.data);
}

// The module's name becomes text (a block from new[], adopted, or null); the block it held is
// kept for the module. A text that the module's names showed before is published in its kept
// block again.
void PublishName(void const* module, char*& name, std::unique_ptr<char[]> text)
    DURV_REQUIRES(moduleRecordLock);

// Publishes as the full name newName (null: nothing) followed by the part of the full name from
// position keep on; the text it replaces is kept for the module. The caller is the only writer
// of the name (a rename of the module).
void RenameFullName(void const* module, DURVStackedString<40>& fullName, char const* newName,
                    int keep);

} // namespace DURVPrivate

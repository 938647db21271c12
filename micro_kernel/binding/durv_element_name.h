// Names that the engine reads without the package's locks, and their renaming: the full names
// of inputs, outputs, properties and actions, an output's secondName and a module's name.
//
// A rename never frees or rewrites a text that such a name has shown: it builds the new name in
// a new heap block and publishes the block's pointer with one atomic store, under
// moduleRecordLock. The block it replaces is kept until its owner (the element or the module)
// is deleted; names are short and renames rare. A reader that loads the pointer once, as the
// engine does, sees the old name or the new one, whole and terminated. The package's own readers
// copy a name under moduleRecordLock (NameCopy), or hold the owning module's ioLock, which every
// rename of an element holds too. NameCopy and FreeRetiredNames are thread-safe; a name has one
// writer at a time, as each function says.
#pragma once

#include "durv_lock_order.h"
#include "durv_string.h"

namespace DURVPrivate {

// A copy of the name, taken under moduleRecordLock.
DURVStackedString<40> NameCopy(DURVStackedString<40> const& name);

// The name becomes text, in a new heap block; the heap block it held is kept for owner.
void PublishName(void const* owner, DURVStackedString<40>& name, DURVStackedString<40> const& text);
// The name becomes text (a heap block from new[], adopted, or null); the block it held is kept
// for owner. The caller holds moduleRecordLock, which guards such a name.
void PublishName(void const* owner, char*& name, char* text)
    DURV_REQUIRES(DURVPrivate::moduleRecordLock);
// Frees the blocks kept for owner: its destructor calls it, once nobody reads its names.
void FreeRetiredNames(void const* owner);

// Publishes as the full name newName (null: nothing) followed by the part of the full name
// from position keep on. The caller is the only writer of the name (a rename under ioLock).
void RenameFullName(void const* owner, DURVStackedString<40>& fullName, char const* newName,
                    int keep);

} // namespace DURVPrivate

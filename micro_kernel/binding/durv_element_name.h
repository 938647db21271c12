// Names that the engine reads without the package's locks, and their renaming: the full names
// of inputs, outputs, properties and actions, an output's secondName and a module's name.
//
// A rename never rewrites a text that such a name has shown: it builds the new name in a new heap
// block and publishes the block's pointer with one atomic store, under moduleRecordLock. A reader
// that loads the pointer once sees the old name or the new one, whole and terminated.
//
// The block a rename replaces is kept, for the last KeptNamesPerName replaced texts of each name;
// the next rename frees the oldest beyond them, and a rename back to a kept text publishes its
// kept block again (a rename to the text the name shows publishes nothing). So a name holds at
// most KeptNamesPerName + 1 blocks however often it is renamed. Freeing the oldest is safe for
// the readers there are:
// - the engine reads a name where its records hold it: it loads the pointer and copies or
//   compares the text at once (as the stand-in host's HostElementName does). A block goes only
//   after KeptNamesPerName later renames of that very name, each a call of the engine that walks
//   the whole module under its ioLock: a reader would have to stall inside one copy of one name
//   for that many complete renames of its module. Renames are rare (the engine renames a
//   component on a user's request, the rename action only while the engine is stopped).
// - the package's own readers never hold a name across a rename: they copy it under
//   moduleRecordLock (NameCopy), or hold the owning module's ioLock, which every rename of an
//   element holds too. Component code that keeps a name copies it the same way.
//
// NameCopy and FreeRetiredNames are thread-safe; a name has one writer at a time, as each
// function says.
#pragma once

#include <memory>

#include "durv_lock_order.h"
#include "durv_string.h"

namespace DURVPrivate {

// How many replaced texts each name keeps alive.
constexpr int KeptNamesPerName = 16;

// A copy of the name, taken under moduleRecordLock.
DURVStackedString<40> NameCopy(DURVStackedString<40> const& name);

// The name becomes text, in a heap block: a new one, or the block the name kept for that text.
// The block it held is kept for owner.
void PublishName(void const* owner, DURVStackedString<40>& name, DURVStackedString<40> const& text);
// The name becomes text (a heap block from new[], adopted, or null): the block the name kept for
// that text in its place, when it kept one. The block it held is kept for owner. The caller holds
// moduleRecordLock, which guards such a name; it frees the returned block (the one that is no
// longer kept, or text itself when not published) once it has given the lock back.
[[nodiscard]] std::unique_ptr<char[]> PublishName(void const* owner, char*& name, char* text)
    DURV_REQUIRES(DURVPrivate::moduleRecordLock);
// Frees the blocks kept for owner: its destructor calls it, once nobody reads its names.
void FreeRetiredNames(void const* owner);

// Publishes as the full name newName (null: nothing) followed by the part of the full name
// from position keep on. The caller is the only writer of the name (a rename under ioLock).
void RenameFullName(void const* owner, DURVStackedString<40>& fullName, char const* newName,
                    int keep);

} // namespace DURVPrivate

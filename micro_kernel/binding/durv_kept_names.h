// The texts that renames replaced in the names of a module's records, kept until the module is
// deleted.
//
// The engine reads those names (a module's name, the full names of its inputs, outputs,
// properties and actions, an output's secondName) directly, with no lock that a rename could
// hold, at any time while the module exists. So a text a rename replaces is never freed while the
// module lives: this table, beside the records, owns it until the module's destructor. A rename
// that gives a name a text the module's names showed before takes the kept block back instead of
// making a new one.
//
// Cost of a long run of renames: nothing for a rename to the name the module has, one block per
// name of the records (the module's and each element's, some 80 bytes or more each) for a rename
// to a name the module never had, and nothing new for a rename back to a name it had: renames
// round a few names keep a bounded heap, and a module renamed to ever new names keeps about
// (elements + 1) x 100 bytes a rename until it is deleted. A rename is a rare act of the user, so
// this stays small.
//
// The table belongs to the package's copy of the code: only renames (the module's Rename, slot 2)
// and the module's destructor (slots 0 and 1) use it. Guarded by moduleRecordLock.
#pragma once

#include <memory>

#include "durv_lock_order.h"

namespace DURVPrivate {

// A block (from new[]) holding a name's text and its size in bytes.
struct NameBlock {
    std::unique_ptr<char[]> text;
    int capacity = 0;
};

// Keeps block (from new[], holding a text of length characters in capacity bytes) for the
// module until FreeKeptNames(module). A module is named by its address, that of the module
// object, which its DURVModuleBase begins. When the table cannot grow (no memory), the block is
// neither kept nor freed, and nothing is raised.
void KeepReplacedName(void const* module, char* block, int length, int capacity)
    DURV_REQUIRES(moduleRecordLock);
// Takes out of the module's kept blocks one that holds text (length characters) in at least
// capacity bytes; an empty NameBlock when none does.
NameBlock TakeKeptName(void const* module, char const* text, int length, int capacity)
    DURV_REQUIRES(moduleRecordLock);
// Frees the blocks kept for the module: its destructor calls it, once nothing reads its names.
void FreeKeptNames(void const* module) DURV_EXCLUDES(moduleRecordLock);

} // namespace DURVPrivate

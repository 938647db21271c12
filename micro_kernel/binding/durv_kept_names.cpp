// The texts that renames replaced in the names of a module's records, kept until the module is
// deleted.
#include "durv_kept_names.h"

#include <new>
#include <string_view>
#include <unordered_map>

#include "durv_lasting.h"

namespace {

using DURVPrivate::NameBlock;

// One module's kept blocks, found by their text (the key views the block itself).
using Kept = std::unordered_multimap<std::string_view, NameBlock>;
using Modules = std::unordered_map<void const*, Kept>;

// Never destroyed: a module may be deleted while the package's statics are torn down. With no
// module renamed and alive, it holds nothing on the heap.
Modules& Table() DURV_REQUIRES(DURVPrivate::moduleRecordLock) {
    static DURVLasting<Modules> table;
    return *table;
}

} // namespace

void DURVPrivate::KeepReplacedName(void const* module, char* block, int length, int capacity) {
    try {
        // The entry adopts the block only once it is in place.
        auto const entry = Table()[module].emplace(std::string_view(block, length), NameBlock{});
        entry->second.text.reset(block);
        entry->second.capacity = capacity;
    } catch (std::bad_alloc const&) {
        // Lost rather than freed under a reader: the rename goes on.
    }
}

NameBlock DURVPrivate::TakeKeptName(void const* module, char const* text, int length,
                                    int capacity) {
    Modules& table = Table();
    auto const kept = table.find(module);
    if (kept == table.end())
        return {};
    auto const [first, last] = kept->second.equal_range(std::string_view(text, length));
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second.capacity >= capacity) {
            NameBlock block = std::move(entry->second);
            kept->second.erase(entry);
            return block;
        }
    }
    return {};
}

void DURVPrivate::FreeKeptNames(void const* module) {
    // Made before the guard: the blocks are freed once the lock is given back.
    Kept freed;
    DURVMutexGuard guard(moduleRecordLock);
    Modules& table = Table();
    auto const kept = table.find(module);
    if (kept == table.end())
        return;
    freed.swap(kept->second);
    table.erase(kept);
    DURVGiveBackWhenEmpty(table);
}

// Names that the engine reads without the package's locks, and their renaming.
#include "durv_element_name.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "durv_atomic_field.h"
#include "durv_name_text.h"

namespace {

using Text = DURVStackedString<40>;

// A block that a name showed before a rename replaced it.
struct Kept {
    void const* name; // the name field that showed it
    char* block;
    int length;   // of its text
    int capacity; // of a string's block; 0 for a plain name
};

// The kept blocks of each owner, oldest first.
using Owners = std::unordered_map<void const*, std::vector<Kept>>;

// Made by the first rename and deleted with the list of the last owner that had one, so that
// nothing stays once every renamed object is gone.
Owners* retired DURV_GUARDED_BY(DURVPrivate::moduleRecordLock) = nullptr;

// Takes the block that name kept for the text of length bytes out of owner's kept blocks;
// block null when it kept none. Leaves owner's list in place, even empty: the Keep that follows
// then fits in it and cannot fail between the two (FreeRetiredNames removes the list).
Kept TakeKept(void const* owner, void const* name, char const* text, int length)
    DURV_REQUIRES(DURVPrivate::moduleRecordLock) {
    if (retired == nullptr || text == nullptr)
        return Kept{};
    auto const found = retired->find(owner);
    if (found == retired->end())
        return Kept{};
    std::vector<Kept>& blocks = found->second;
    auto const same = std::find_if(blocks.begin(), blocks.end(), [&](Kept const& kept) {
        return kept.name == name && kept.length == length &&
               std::memcmp(kept.block, text, static_cast<size_t>(length)) == 0;
    });
    if (same == blocks.end())
        return Kept{};
    Kept const taken = *same;
    blocks.erase(same);
    return taken;
}

// Keeps kept.block (null: nothing to keep) for owner. Returns the oldest block of the same name
// when that name now keeps more than KeptNamesPerName, for the caller to free once it has given
// moduleRecordLock back.
std::unique_ptr<char[]> Keep(void const* owner, Kept const& kept)
    DURV_REQUIRES(DURVPrivate::moduleRecordLock) {
    if (kept.block == nullptr)
        return nullptr;
    if (retired == nullptr)
        retired = new Owners;
    std::vector<Kept>& blocks = (*retired)[owner];
    blocks.push_back(kept);
    auto const sameName = [&](Kept const& other) { return other.name == kept.name; };
    if (std::count_if(blocks.begin(), blocks.end(), sameName) <= DURVPrivate::KeptNamesPerName)
        return nullptr;
    auto const oldest = std::find_if(blocks.begin(), blocks.end(), sameName);
    std::unique_ptr<char[]> dropped(oldest->block);
    blocks.erase(oldest);
    return dropped;
}

// A heap block for a text of length characters, in whole steps of 40 bytes like the string's
// own, and never 40 bytes, the size that marks a string's inline buffer.
int HeapCapacity(int length) {
    int const step = static_cast<int>(sizeof Text().inlineBuffer);
    return std::max(2 * step, step * ((length + 1) / step) + step);
}

int TextLength(char const* text) {
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace

Text DURVPrivate::NameCopy(Text const& name) {
    DURVMutexGuard guard(moduleRecordLock);
    return Text(name.length, name.data);
}

void DURVPrivate::PublishName(void const* owner, Text& name, Text const& text) {
    int const capacity = HeapCapacity(text.length);
    std::unique_ptr<char[]> block(new char[capacity]);
    std::memcpy(block.get(), text.data, static_cast<size_t>(text.length) + 1);
    std::unique_ptr<char[]> dropped;
    DURVMutexGuard guard(moduleRecordLock);
    if (name == text)
        return;
    Kept const reused = TakeKept(owner, &name, text.data, text.length);
    char* const replaced = name.data != name.inlineBuffer ? name.data : nullptr;
    dropped = Keep(owner, Kept{&name, replaced, name.length, name.capacity});
    if (reused.block != nullptr) {
        AtomicStoreRelease(name.data, reused.block);
        name.capacity = reused.capacity;
    } else {
        AtomicStoreRelease(name.data, block.release());
        name.capacity = capacity;
    }
    name.length = text.length;
}

std::unique_ptr<char[]> DURVPrivate::PublishName(void const* owner, char*& name, char* text) {
    std::unique_ptr<char[]> block(text);
    if (SameName(name, text))
        return block;
    Kept const reused = TakeKept(owner, &name, text, TextLength(text));
    std::unique_ptr<char[]> dropped = Keep(owner, Kept{&name, name, TextLength(name), 0});
    AtomicStoreRelease(name, reused.block != nullptr ? reused.block : block.release());
    return dropped ? std::move(dropped) : std::move(block);
}

void DURVPrivate::FreeRetiredNames(void const* owner) {
    std::vector<Kept> blocks;
    {
        DURVMutexGuard guard(moduleRecordLock);
        if (retired == nullptr)
            return;
        auto const kept = retired->find(owner);
        if (kept == retired->end())
            return;
        blocks.swap(kept->second);
        retired->erase(kept);
        if (retired->empty()) {
            delete retired;
            retired = nullptr;
        }
    }
    for (Kept const& kept : blocks)
        delete[] kept.block;
}

void DURVPrivate::RenameFullName(void const* owner, Text& fullName, char const* newName, int keep) {
    Text renamed(newName);
    renamed.concat(fullName.length - keep, fullName.data + keep);
    PublishName(owner, fullName, renamed);
}

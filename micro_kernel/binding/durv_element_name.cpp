// Names that the engine reads without the package's locks, and their renaming.
#include "durv_element_name.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "durv_atomic_field.h"

namespace {

using Text = DURVStackedString<40>;
using Blocks = std::unordered_map<void const*, std::vector<char*>>;

// The replaced blocks of each owner. Made by the first rename and deleted with the last owner
// that had one, so that nothing stays once every renamed object is gone.
Blocks* retired DURV_GUARDED_BY(DURVPrivate::moduleRecordLock) = nullptr;

// Keeps block (null or inline: nothing to keep) until owner's FreeRetiredNames.
void Retire(void const* owner, char* block) DURV_REQUIRES(DURVPrivate::moduleRecordLock) {
    if (block == nullptr)
        return;
    if (retired == nullptr)
        retired = new Blocks;
    (*retired)[owner].push_back(block);
}

// A heap block for a text of length characters, in whole steps of 40 bytes like the string's
// own, and never 40 bytes, the size that marks a string's inline buffer.
int HeapCapacity(int length) {
    int const step = static_cast<int>(sizeof Text().inlineBuffer);
    return std::max(2 * step, step * ((length + 1) / step) + step);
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
    DURVMutexGuard guard(moduleRecordLock);
    Retire(owner, name.data != name.inlineBuffer ? name.data : nullptr);
    AtomicStoreRelease(name.data, block.release());
    name.length = text.length;
    name.capacity = capacity;
}

void DURVPrivate::PublishName(void const* owner, char*& name, char* text) {
    std::unique_ptr<char[]> block(text);
    Retire(owner, name);
    AtomicStoreRelease(name, block.release());
}

void DURVPrivate::FreeRetiredNames(void const* owner) {
    std::vector<char*> blocks;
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
    for (char* block : blocks)
        delete[] block;
}

void DURVPrivate::RenameFullName(void const* owner, Text& fullName, char const* newName, int keep) {
    Text renamed(newName);
    renamed.concat(fullName.length - keep, fullName.data + keep);
    PublishName(owner, fullName, renamed);
}

// Names that the engine reads, and their renaming.
#include "durv_element_name.h"

#include <algorithm>
#include <cstring>

#include "durv_kept_names.h"
#include "durv_name_text.h"

namespace {

using DURVPrivate::NameBlock;
using Text = DURVStackedString<40>;

// A heap block for a text of length characters, in whole steps of 40 bytes like the string's
// own, and never 40 bytes, the size that marks a string's inline buffer.
int HeapCapacity(int length) {
    int const step = static_cast<int>(sizeof Text().inlineBuffer);
    return std::max(2 * step, step * ((length + 1) / step) + step);
}

// The name becomes text: in the module's kept block of that text when one is large enough, else
// in a new block, zero past the text. Never in a smaller block than the name's, so that a reader
// that took the length of an earlier text stays inside it.
void PublishFullName(void const* module, Text& name, Text const& text) {
    DURVMutexGuard guard(DURVPrivate::moduleRecordLock);
    if (name == text)
        return;
    int const capacity = std::max(HeapCapacity(text.length), name.capacity);
    NameBlock block = DURVPrivate::TakeKeptName(module, text.data, text.length, capacity);
    if (!block.text) {
        block.text.reset(new char[capacity]());
        std::memcpy(block.text.get(), text.data, static_cast<size_t>(text.length));
        block.capacity = capacity;
    }
    // The inline buffer is part of the record: it keeps its text, and nothing writes it again.
    if (name.data != name.inlineBuffer)
        DURVPrivate::KeepReplacedName(module, name.data, name.length, name.capacity);
    DURVPrivate::AtomicStoreRelease(name.data, block.text.release());
    name.capacity = block.capacity;
    DURVPrivate::AtomicStoreRelease(name.length, text.length);
}

} // namespace

Text DURVPrivate::NameCopy(Text const& name) {
    DURVMutexGuard guard(moduleRecordLock);
    int const length = AtomicLoadAcquire(name.length);
    return Text(length, AtomicLoadAcquire(name.data));
}

void DURVPrivate::PublishName(void const* module, char*& name, std::unique_ptr<char[]> text) {
    if (SameName(name, text.get()))
        return;
    if (text) {
        int const size = static_cast<int>(std::strlen(text.get())) + 1;
        NameBlock kept = TakeKeptName(module, text.get(), size - 1, size);
        if (kept.text)
            text = std::move(kept.text);
    }
    if (name) {
        int const length = static_cast<int>(std::strlen(name));
        KeepReplacedName(module, name, length, length + 1);
    }
    AtomicStoreRelease(name, text.release());
}

void DURVPrivate::RenameFullName(void const* module, Text& fullName, char const* newName,
                                 int keep) {
    Text renamed(newName);
    renamed.concat(fullName.length - keep, fullName.data + keep);
    PublishFullName(module, fullName, renamed);
}

// Names that the engine reads, and their renaming.
#include "durv_element_name.h"

#include <algorithm>
#include <cstring>

#include "durv_atomic_field.h"

namespace {

using Text = DURVStackedString<40>;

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

void DURVPrivate::PublishName(Text& name, Text const& text) {
    int const capacity = HeapCapacity(text.length);
    std::unique_ptr<char[]> block(new char[capacity]);
    std::memcpy(block.get(), text.data, static_cast<size_t>(text.length) + 1);
    std::unique_ptr<char[]> replaced;
    DURVMutexGuard guard(moduleRecordLock);
    if (name.data != name.inlineBuffer)
        replaced.reset(name.data);
    AtomicStoreRelease(name.data, block.release());
    name.capacity = capacity;
    name.length = text.length;
}

std::unique_ptr<char[]> DURVPrivate::PublishName(char*& name, char* text) {
    std::unique_ptr<char[]> replaced(name);
    AtomicStoreRelease(name, text);
    return replaced;
}

void DURVPrivate::RenameFullName(Text& fullName, char const* newName, int keep) {
    Text renamed(newName);
    renamed.concat(fullName.length - keep, fullName.data + keep);
    PublishName(fullName, renamed);
}

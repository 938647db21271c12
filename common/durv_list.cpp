// Doubly linked list whose items hold their values inline.
#include "durv_list.h"

DURVBasicList::DURVBasicList(DURVBasicList&& other) noexcept
    : first(other.first), last(other.last), count(other.count) {
    // The source is left empty, so its destructor deletes nothing that this list now owns.
    other.first = other.last = nullptr;
    other.count = 0;
}

DURVBasicList& DURVBasicList::operator=(DURVBasicList&& other) noexcept {
    // Returning before Clear keeps self-assignment from deleting the items it would then keep.
    if (this == &other)
        return *this;
    // This list's own items are deleted before it takes over the other list's items.
    Clear();
    first = other.first;
    last = other.last;
    count = other.count;
    other.first = other.last = nullptr;
    other.count = 0;
    return *this;
}

DURVBasicList::~DURVBasicList() {
    Clear();
}

void DURVBasicList::Append(DURVBasicListItem* item) {
    item->next = nullptr;
    item->prev = last;
    // On an empty list the item becomes both first and last.
    if (last)
        last->next = item;
    else
        first = item;
    last = item;
    ++count;
}

void DURVBasicList::InsertBefore(DURVBasicListItem* position, DURVBasicListItem* item) {
    item->next = position;
    item->prev = position->prev;
    // With no predecessor, position was first, so item becomes the new first.
    if (position->prev)
        position->prev->next = item;
    else
        first = item;
    position->prev = item;
    ++count;
}

void DURVBasicList::InsertAfter(DURVBasicListItem* position, DURVBasicListItem* item) {
    item->prev = position;
    item->next = position->next;
    if (position->next)
        position->next->prev = item;
    else
        last = item;
    position->next = item;
    ++count;
}

void DURVBasicList::Unlink(DURVBasicListItem* item) {
    if (item->prev)
        item->prev->next = item->next;
    else
        first = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        last = item->prev;
    // The links are cleared so the unlinked item no longer points into the list. Only count
    // changes here; nothing is deleted.
    item->prev = item->next = nullptr;
    --count;
}

void DURVBasicList::Clear() {
    DURVBasicListItem* item = first;
    while (item) {
        // next is read before the delete, which destroys the item through its virtual destructor.
        DURVBasicListItem* next = item->next;
        delete item;
        item = next;
    }
    first = last = nullptr;
    count = 0;
}

// Doubly linked list whose items hold their values inline.
#pragma once

// Base of every list item: the links. Deleting an item through this base destroys its value
// (for pointer values, the pointer only, never the object pointed to). Items and iterators are
// reentrant, as the list that holds them.
class DURVBasicListItem {
public:
    DURVBasicListItem() = default;
    DURVBasicListItem(const DURVBasicListItem&) = delete;
    DURVBasicListItem& operator=(const DURVBasicListItem&) = delete;
    virtual ~DURVBasicListItem() = default;

    DURVBasicListItem* prev = nullptr; // neighbour toward first; null for the first item
    DURVBasicListItem* next = nullptr; // neighbour toward last; null for the last item
};

template <typename T> class DURVListItem : public DURVBasicListItem {
public:
    DURVListItem() = default;
    explicit DURVListItem(const T& initial) : value(initial) {}

    DURVListItem* Prev() const { return static_cast<DURVListItem*>(prev); }
    DURVListItem* Next() const { return static_cast<DURVListItem*>(next); }

    T value{};
};

// Position handle in a list; a null item means the end.
class DURVListIterator {
public:
    explicit DURVListIterator(DURVBasicListItem* position = nullptr) : item(position) {}

    DURVBasicListItem* item;
};

// List that owns its items: deleting the list deletes every item from first to last. Lists move
// but do not copy. Reentrant: no lock; the owner guards a list shared between threads.
class DURVBasicList {
public:
    DURVBasicList() = default;
    DURVBasicList(const DURVBasicList&) = delete;
    DURVBasicList& operator=(const DURVBasicList&) = delete;
    DURVBasicList(DURVBasicList&& other) noexcept;
    DURVBasicList& operator=(DURVBasicList&& other) noexcept;
    virtual ~DURVBasicList();

    // The list takes ownership of item.
    void Append(DURVBasicListItem* item);
    // Links item next to position, an item of this list; the list takes ownership of item.
    void InsertBefore(DURVBasicListItem* position, DURVBasicListItem* item);
    void InsertAfter(DURVBasicListItem* position, DURVBasicListItem* item);
    // Takes item out of the list; the caller owns it afterwards.
    void Unlink(DURVBasicListItem* item);
    // Deletes every item.
    void Clear();

    DURVBasicListItem* first = nullptr;
    DURVBasicListItem* last = nullptr;
    int count = 0;
};

template <typename T> class DURVList : public DURVBasicList {
public:
    using DURVBasicList::Append;

    DURVListItem<T>* First() const { return static_cast<DURVListItem<T>*>(first); }
    DURVListItem<T>* Last() const { return static_cast<DURVListItem<T>*>(last); }

    // Appends a new item holding a copy of value and returns it.
    DURVListItem<T>* Append(const T& value) {
        auto* item = new DURVListItem<T>(value);
        Append(item);
        return item;
    }

    // The first item whose value equals value, or null.
    DURVListItem<T>* Find(const T& value) const {
        for (DURVListItem<T>* item = First(); item; item = item->Next()) {
            if (item->value == value)
                return item;
        }
        return nullptr;
    }

    // The number of items before the first one whose value equals value, or -1.
    int IndexOf(const T& value) const {
        int index = 0;
        for (DURVListItem<T>* item = First(); item; item = item->Next(), ++index) {
            if (item->value == value)
                return index;
        }
        return -1;
    }

    // Unlinks and deletes item, an item of this list.
    void Remove(DURVListItem<T>* item) {
        Unlink(item);
        delete item;
    }

    // Walks the values from first to last; the list must not change during the walk.
    class Iterator {
    public:
        explicit Iterator(DURVListItem<T>* position) : item(position) {}
        T& operator*() const { return item->value; }
        Iterator& operator++() {
            item = item->Next();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return item != other.item; }

    private:
        DURVListItem<T>* item;
    };
    Iterator begin() const { return Iterator(First()); }
    Iterator end() const { return Iterator(nullptr); }
};

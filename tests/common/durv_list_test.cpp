// Linked lists: linking at every position, unlinking, ownership of items and values.
#include <gtest/gtest.h>
#include <string>

#include "durv_list.h"

namespace {

// Values seen walking forward, checked against the walk backward and the count.
std::string Walk(const DURVList<char>& list) {
    std::string forward;
    for (char c : list)
        forward += c;
    std::string backward;
    for (DURVListItem<char>* item = list.Last(); item; item = item->Prev())
        backward.insert(backward.begin(), item->value);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(static_cast<int>(forward.size()), list.count);
    // first and last are either both null or both set.
    EXPECT_EQ(list.first == nullptr, list.last == nullptr);
    return forward;
}

// Counts its own destructions through a shared counter, so tests can see which copies a list
// destroys.
struct Tracked {
    explicit Tracked(int* counter = nullptr) : destroyed(counter) {}
    ~Tracked() {
        if (destroyed)
            ++*destroyed;
    }
    Tracked(const Tracked&) = default;
    Tracked& operator=(const Tracked&) = default;
    int* destroyed;
};

} // namespace

TEST(List, LinksAtEveryPosition) {
    DURVList<char> list;
    DURVListItem<char>* b = list.Append('b');
    EXPECT_EQ(list.first, b);
    EXPECT_EQ(list.last, b);
    EXPECT_EQ(Walk(list), "b");

    list.InsertBefore(b, new DURVListItem<char>('a'));
    list.InsertAfter(b, new DURVListItem<char>('d'));
    // Inserting after b twice puts the later insert nearer to b, so c lands before d.
    list.InsertAfter(b, new DURVListItem<char>('c'));
    // Inserting after the last item must move the list's last pointer to the new item.
    list.InsertAfter(list.last, new DURVListItem<char>('e'));
    EXPECT_EQ(Walk(list), "abcde");
    EXPECT_EQ(list.IndexOf('d'), 3);
    EXPECT_EQ(list.IndexOf('z'), -1);

    // Removes the first, a middle and the last item, and each case relinks different neighbours
    // and ends.
    list.Remove(list.Find('a'));
    list.Remove(list.Find('c'));
    list.Remove(list.Find('e'));
    EXPECT_EQ(Walk(list), "bd");
}

TEST(List, UnlinkingTheOnlyItemEmptiesTheList) {
    DURVList<char> list;
    DURVListItem<char>* item = list.Append('x');
    // Unlink detaches the item without freeing it, so the test deletes the item itself.
    list.Unlink(item);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.count, 0);
    delete item;
}

TEST(List, DeletingFreesItemsButNotPointees) {
    int destroyed = 0;
    Tracked pointee(&destroyed);
    auto* pointers = new DURVList<Tracked*>;
    pointers->Append(&pointee);
    pointers->Append(&pointee);
    // Deleting a list of pointers frees only its items; the object pointed at is not destroyed.
    delete pointers;
    EXPECT_EQ(destroyed, 0);

    auto* values = new DURVList<Tracked>;
    values->Append(Tracked(&destroyed));
    values->Append(Tracked(&destroyed));
    // Reset after the temporaries passed to Append have been destroyed, so only the two stored
    // copies are counted when the list is deleted.
    destroyed = 0;
    delete values;
    EXPECT_EQ(destroyed, 2);
}

TEST(List, MovingHandsOverTheItems) {
    DURVList<char> source;
    source.Append('a');
    source.Append('b');
    DURVList<char> moved(std::move(source));
    // The moved-from list is left empty, with no items shared with the new list.
    EXPECT_EQ(source.count, 0);
    EXPECT_EQ(source.first, nullptr);
    EXPECT_EQ(Walk(moved), "ab");

    DURVList<char> assigned;
    assigned.Append('z');
    // Move assignment replaces the target's own item with the source's items.
    assigned = std::move(moved);
    EXPECT_EQ(Walk(assigned), "ab");
}

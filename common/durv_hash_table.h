// Hash table of bucket lists that doubles its buckets as pairs are added.
#pragma once

#include <cstdint>

#include "durv_array.h"
#include "durv_list.h"
#include "durv_pair.h"
#include "durv_string.h"
#include "durv_string_hash.h"

// Root of the hash tables.
class DURVBasicHashTable {};

// Position of a walk over a table's pairs: bucket -1 before the first step, pair null at the end.
// Reentrant, as its table.
struct DURVHashTableIterator {
    int bucket = -1;
    DURVBasicListItem* item = nullptr;
    const DURVBasicHashTable* table = nullptr;
    void* pair = nullptr;
};

// Hash table: 2^bits buckets (16 at first), each a list of pairs in insertion order. A key goes
// to bucket (low 32 bits of hashFunction(key)) & (2^bits - 1). While growable, adding a pair
// that makes count exceed the bucket count resizes the table; it never shrinks. Pairs are
// relinked, never copied, so a pair stays where it is until removed. Not copyable.
// Reentrant: no lock.
template <typename K, typename V, typename H> class DURVHashTable : public DURVBasicHashTable {
public:
    using Pair = DURVPair<K, V>;
    using Bucket = DURVList<Pair>;
    using Item = DURVListItem<Pair>;

    DURVHashTable() : buckets(NewBuckets(1 << kInitialBits)) {}
    DURVHashTable(const DURVHashTable&) = delete;
    DURVHashTable& operator=(const DURVHashTable&) = delete;

    // Advances it and returns its new pair; null at the end.
    virtual Pair* nextX(DURVHashTableIterator& it) const {
        it.table = this;
        if (it.bucket == -1) {
            it.bucket = 0;
            it.item = (*buckets)[0].first;
        } else if (it.item) {
            it.item = it.item->next;
        }
        while (!it.item) {
            if (++it.bucket >= BucketCount()) {
                it.pair = nullptr;
                return nullptr;
            }
            it.item = (*buckets)[it.bucket].first;
        }
        Pair* pair = &static_cast<Item*>(it.item)->value;
        it.pair = pair;
        return pair;
    }
    virtual ~DURVHashTable() { delete buckets; }

    // The pair of key, or null.
    Pair* Find(const K& key) const {
        Item* item = FindItem(BucketOf(Hash(key)), key);
        return item ? &item->value : nullptr;
    }

    // The value of key; an absent key is added first with an empty value.
    V& operator[](const K& key) {
        uint32_t h = Hash(key);
        Bucket& bucket = BucketOf(h);
        if (Item* present = FindItem(bucket, key))
            return present->value.second;
        auto* item = new Item;
        item->value.first = key;
        item->value.hash = h;
        bucket.Append(item);
        ++count;
        if (growable && count > BucketCount())
            Resize((count / BucketCount() + 1) << bits);
        return item->value.second;
    }

    // Removes key and returns a copy of its value; an absent key changes nothing and gives an
    // empty value.
    V Remove(const K& key) {
        Bucket& bucket = BucketOf(Hash(key));
        Item* item = FindItem(bucket, key);
        if (!item)
            return V();
        bucket.Unlink(item);
        --count;
        V removed(item->value.second);
        delete item;
        return removed;
    }

    // Moves every pair, bucket by bucket in order, to a new array of the smallest power of two
    // not below n (at least 1) buckets, by its stored hash.
    void Resize(int n) {
        int newBits = 0;
        while ((1 << newBits) < n)
            ++newBits;
        DURVArray<Bucket>* fresh = NewBuckets(1 << newBits);
        const uint32_t mask = (1u << newBits) - 1;
        for (int b = 0; b < BucketCount(); ++b) {
            Bucket& old = (*buckets)[b];
            DURVBasicListItem* item = old.first;
            while (item) {
                // Appending rewrites the item's links: take the next one first.
                DURVBasicListItem* next = item->next;
                old.Unlink(item);
                (*fresh)[static_cast<Item*>(item)->value.hash & mask].Append(item);
                item = next;
            }
        }
        delete buckets;
        buckets = fresh;
        bits = newBits;
    }

    H hashFunction;
    DURVArray<Bucket>* buckets;
    int bits = kInitialBits;
    int count = 0;
    bool growable = true;

private:
    static constexpr int kInitialBits = 4;

    int BucketCount() const { return 1 << bits; }
    uint32_t Hash(const K& key) const { return static_cast<uint32_t>(hashFunction(key)); }
    Bucket& BucketOf(uint32_t h) const {
        return (*buckets)[static_cast<int>(h & (BucketCount() - 1u))];
    }

    static Item* FindItem(const Bucket& bucket, const K& key) {
        for (Item* item = bucket.First(); item; item = item->Next()) {
            if (item->value.first == key)
                return item;
        }
        return nullptr;
    }

    // An array of n empty buckets, n a power of two; its count equals its capacity.
    static DURVArray<Bucket>* NewBuckets(int n) {
        auto* array = new DURVArray<Bucket>;
        (*array)(n - 1);
        return array;
    }
};

// Hash table keyed by strings.
template <typename V>
class DURVStringHashTable : public DURVHashTable<DURVStackedString<40>, V, DURVStringHashFunction> {
};

// String hash and hash tables: hash values, growth, lookup, removal, iteration.
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "durv_hash_table.h"

using String = DURVStackedString<40>;
using Table = DURVStringHashTable<String>;

namespace {

// Reads the bucket array's own count, so tests see the real number of buckets rather than one
// worked out from the bits field.
int BucketCount(const Table& table) {
    return table.buckets->count;
}

// Keys are "key0", "key1" and so on, and a given i always gives the same key. Later lookups
// rebuild the key instead of storing it.
String Key(int i) {
    return String(("key" + std::to_string(i)).c_str());
}

} // namespace

TEST(StringHash, MatchesReferenceValues) {
    struct Case {
        std::string bytes;
        unsigned long hash;
    };
    // Bytes 200 to 255 are all above 127, so this case checks that high bytes feed the hash as
    // unsigned values, whatever the signedness of char.
    std::string high;
    for (int b = 200; b < 256; ++b)
        high += static_cast<char>(b);
    const Case cases[] = {
        {"abc", 0x959f06fcf45895d9UL},
        {"", 0x49624d69a12af83aUL},
        {"abcdefghijklmnopqrstuvw", 0x4ca2121d9382e77cUL},
        {"abcdefghijklmnopqrstuvwx", 0xdeaca13f449b2746UL},
        {"The quick brown fox jumps over the lazy dog", 0xe8e07f20f5e0b069UL},
        {high, 0xc164a4634a6d6ce8UL},
    };
    const DURVStringHashFunction function;
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.bytes.size()));
        // The static form is called with seed 0xDEAD, and the functor, given the same bytes as a
        // String, must give the same value. So the functor hashes with that seed.
        EXPECT_EQ(
            DURVStringHashFunction::hash(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         c.bytes.size(), 0xDEAD),
            c.hash);
        // Building the String from a length and a pointer, not a zero-terminated text, lets the
        // empty case and the high bytes through unchanged.
        EXPECT_EQ(function(String(static_cast<int>(c.bytes.size()), c.bytes.data())), c.hash);
    }
}

TEST(HashTable, KeyLandsInBucketOfLowHashBits) {
    Table table;
    table["abc"] = "v";
    EXPECT_EQ(BucketCount(table), 16);
    // Worked case: "abc" hashes to 0x959f06fcf45895d9. The pair keeps the low 32 bits, 0xf45895d9,
    // and with 16 buckets the index is its low 4 bits, 0x9, so bucket 9.
    const DURVList<DURVPair<String, String>>& bucket = (*table.buckets)[9];
    ASSERT_EQ(bucket.count, 1);
    EXPECT_EQ(bucket.First()->value.first, String("abc"));
    EXPECT_EQ(bucket.First()->value.hash, 0xf45895d9u);
}

TEST(HashTable, GrowsPastOnePairPerBucketAndKeepsEveryKey) {
    struct Step {
        int pairs;
        int buckets;
    };
    // Each step gives a pair count and the bucket count expected once that many pairs are in. The
    // table doubles as soon as pairs outnumber buckets: 16 pairs fit in 16 buckets, the 17th gives
    // 32, and 65 gives 128.
    const Step steps[] = {{16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}};
    Table table;
    int inserted = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pairs);
        // inserted carries over between steps, so each step only adds the keys past the previous
        // one. Values are 7 times the key number, so a mixed-up pair shows.
        for (; inserted < step.pairs; ++inserted)
            table[Key(inserted)] = String(std::to_string(inserted * 7).c_str());
        EXPECT_EQ(table.count, step.pairs);
        EXPECT_EQ(BucketCount(table), step.buckets);
        EXPECT_EQ(1 << table.bits, step.buckets);
        for (int i = 0; i < inserted; ++i) {
            const DURVPair<String, String>* pair = table.Find(Key(i));
            ASSERT_NE(pair, nullptr) << i;
            EXPECT_EQ(pair->second, String(std::to_string(i * 7).c_str()));
            // After each resize the stored hash must still pick the bucket the hash function
            // picks. With 32 buckets the mask is 31, which keeps the low 5 bits of both.
            EXPECT_EQ(pair->hash & (step.buckets - 1u),
                      static_cast<uint32_t>(table.hashFunction(Key(i))) & (step.buckets - 1u));
        }
    }
}

TEST(HashTable, PairsStayInPlaceThroughResize) {
    Table table;
    // Keeps a reference to the first value. The 40 more keys take the table through 32 to 64
    // buckets, and the reference must still point at the same value afterwards.
    String& first = table[Key(0)];
    first = "kept";
    for (int i = 1; i <= 40; ++i)
        table[Key(i)] = "x";
    EXPECT_EQ(&table[Key(0)], &first);
    EXPECT_EQ(first, String("kept"));
}

TEST(HashTable, NotGrowableKeepsItsBuckets) {
    Table table;
    // With growable off the table stays at 16 buckets, so 40 pairs share chains of about 2.5 pairs
    // each, and every key must still be found.
    table.growable = false;
    for (int i = 0; i < 40; ++i)
        table[Key(i)] = "x";
    EXPECT_EQ(BucketCount(table), 16);
    EXPECT_EQ(table.count, 40);
    EXPECT_NE(table.Find(Key(39)), nullptr);
}

TEST(HashTable, InsertingPresentKeyReturnsItsPair) {
    Table table;
    table["PATH"] = "/bin";
    // Asking for a present key returns its existing value rather than a new default one, and count
    // stays 1.
    String& again = table["PATH"];
    EXPECT_EQ(again, String("/bin"));
    EXPECT_EQ(table.count, 1);
}

TEST(HashTable, RemoveHandsBackTheValue) {
    Table table;
    for (int i = 0; i < 20; ++i)
        table[Key(i)] = String(std::string(50, static_cast<char>('a' + i)).c_str());
    // Removing an absent key returns a default String and leaves count alone.
    EXPECT_EQ(table.Remove("absent"), String());
    EXPECT_EQ(table.count, 20);

    EXPECT_EQ(table.Remove(Key(3)), String(std::string(50, 'd').c_str()));
    EXPECT_EQ(table.count, 19);
    EXPECT_EQ(table.Find(Key(3)), nullptr);
    EXPECT_NE(table.Find(Key(4)), nullptr);
    // Removal does not shrink the table: 20 pairs took it to 32 buckets, and 19 pairs keep it
    // there.
    EXPECT_EQ(BucketCount(table), 32);
}

TEST(HashTable, IterationVisitsEveryPairOnce) {
    Table table;
    DURVHashTableIterator fresh;
    // On an empty table the first step already ends, and the iterator's pair is left null.
    EXPECT_EQ(table.nextX(fresh), nullptr);
    EXPECT_EQ(fresh.pair, nullptr);

    for (int i = 0; i < 50; ++i)
        table[Key(i)] = "v";
    table.Remove(Key(10));
    std::set<std::string> seen;
    DURVHashTableIterator it;
    int lastBucket = -1;
    // nextX fills the iterator with the bucket and pair it returns. Buckets are walked in rising
    // order, so the bucket index never goes down, and the removed key must not be among the 49
    // seen.
    while (DURVPair<String, String>* pair = table.nextX(it)) {
        EXPECT_EQ(it.pair, pair);
        EXPECT_GE(it.bucket, lastBucket);
        lastBucket = it.bucket;
        seen.insert(std::string(pair->first.data));
    }
    EXPECT_EQ(seen.size(), 49u);
    EXPECT_EQ(seen.count("key10"), 0u);
    // Once the walk has ended, further calls keep returning null.
    EXPECT_EQ(table.nextX(it), nullptr);
}

// The package-information block: digest, base64, building and reading back, malformed blocks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "package_info_block.h"
#include "package_test_support.h"

namespace {

using namespace durv_packaging;

// The digest is checked against fixed vectors for "abc" and the empty string, then against
// sha512sum; base64 is checked in both directions.
TEST(PackageInfoSignature, DigestAndBase64MatchKnownValuesAndCoreutils) {
    EXPECT_EQ(Hex(Sha512("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(Hex(Sha512("")), "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                               "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    // Lengths around the padding boundary (111, 112, 128 bytes) and several blocks.
    for (size_t size : {111u, 112u, 128u, 1000u}) {
        SCOPED_TRACE(size);
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>(i * 7);
        EXPECT_EQ(Hex(Sha512(bytes)), CoreutilsSha512(bytes));
    }
    struct Case {
        char const* in;
        char const* out;
    };
    Case const cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Base64(c.in), c.out);
        EXPECT_EQ(Base64Decode(c.out), c.in);
    }
    // A 64-byte digest encodes to 88 characters, the signature length the package files must have.
    EXPECT_EQ(Base64(Sha512("x")).size(), 88u);
}

TEST(PackageInfoBlock, LengthLeadsBackToTheBlock) {
    // 13 bytes of "PACKAGE_INFO\0" and one entry of 275 bytes (11-byte key, "=", 262, zero).
    std::vector<PackageInfoEntry> entries{{"DESCRIPTION", std::string(262, 'd')}};
    // The 1000 filler bytes take the place of the file before the block, so start must come back
    // as 1000.
    std::string const file = std::string(1000, '\x7f') + BuildPackageInfoBlock(entries);
    uint32_t length = 0;
    std::memcpy(&length, file.data() + file.size() - 4, 4);
    // The trailing little-endian length counts the magic and the entries but not itself: 13 + 275
    // = 288. The magic therefore starts 288 + 4 = 292 bytes from the end.
    EXPECT_EQ(length, 288u);
    EXPECT_EQ(file.compare(file.size() - 292, 13, std::string("PACKAGE_INFO\0", 13)), 0);

    std::vector<PackageInfoEntry> read;
    size_t start = 0;
    std::string error;
    ASSERT_TRUE(ReadPackageInfoBlock(file, &read, &start, &error)) << error;
    EXPECT_EQ(read, entries);
    EXPECT_EQ(start, 1000u);
}

TEST(PackageInfoBlock, MalformedBlocksAreRefusedWithTheReason) {
    // The valid block is 13 magic bytes, "OS=ubuntu2004" with its zero (14 bytes) and a 4-byte
    // length; each bad case changes exactly one thing in it.
    std::string const good = BuildPackageInfoBlock({{"OS", "ubuntu2004"}});
    std::string badLength = good;
    // Setting the length's top byte to 1 adds 2^24 to it.
    badLength[badLength.size() - 1] = '\x01'; // length far beyond the file
    std::string noMagic = good;
    noMagic[0] = 'Q';
    std::string noEquals = good;
    // The 13 magic bytes plus "OS" put the '=' at index 15.
    noEquals[15] = '_'; // "OS=..." becomes "OS_..."
    struct Case {
        char const* name;
        std::string file;
        char const* reason;
    };
    // The "zero" case overwrites with 'x' the entry's terminating zero, the byte just before the
    // 4-byte length.
    Case const cases[] = {
        {"short", "abc", "too short"},
        {"length", badLength, "does not fit"},
        {"magic", noMagic, "no \"PACKAGE_INFO\""},
        {"equals", noEquals, "has no '='"},
        {"zero", good.substr(0, good.size() - 5) + "x" + good.substr(good.size() - 4),
         "no ending zero byte"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PackageInfoEntry> read;
        size_t start = 0;
        std::string error;
        EXPECT_FALSE(ReadPackageInfoBlock(c.file, &read, &start, &error));
        // Only the reason must appear in the error, so the message may carry more detail around
        // it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace

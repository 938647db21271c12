// The package-information block appended to a package file, and the signature it carries.
#include "package_info_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace durv_packaging {

namespace {

// The reader compares the zero byte too, so text that merely begins with these letters, such as
// "PACKAGE_INFOX", is not taken for a block.
constexpr char Magic[] = "PACKAGE_INFO"; // written with its zero byte
// sizeof counts the terminating zero: 12 letters plus one gives 13 bytes.
constexpr size_t MagicSize = sizeof Magic;
// The block ends with its length in 4 little-endian bytes, and these bytes are not counted in that
// length.
constexpr size_t LengthSize = 4;

// One constant per round of Compress, used in order together with the schedule word of the same
// index.
constexpr uint64_t RoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Right rotation. n must be 1 to 63, because a shift by 64 is undefined, and every call here
// passes such a constant.
uint64_t Rotate(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

// Folds one 128-byte block into the eight-word state. It reads the block as 16 big-endian words,
// widens them to an 80-word schedule, runs 80 rounds and adds the results to the state, all modulo
// 2^64.
void Compress(uint64_t state[8], unsigned char const block[128]) {
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = 0;
        for (int b = 0; b < 8; ++b)
            w[i] = (w[i] << 8) | block[i * 8 + b];
    }
    // Each later word mixes four earlier ones: w[i - 16] and w[i - 7] enter as they are, w[i - 15]
    // and w[i - 2] after rotations and shifts.
    for (int i = 16; i < 80; ++i) {
        uint64_t const s0 = Rotate(w[i - 15], 1) ^ Rotate(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t const s1 = Rotate(w[i - 2], 19) ^ Rotate(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; ++i) {
        uint64_t const t1 = h + (Rotate(e, 14) ^ Rotate(e, 18) ^ Rotate(e, 41)) +
                            ((e & f) ^ (~e & g)) + RoundConstants[i] + w[i];
        uint64_t const t2 =
            (Rotate(a, 28) ^ Rotate(a, 34) ^ Rotate(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // The eight working words move down one place each round, and only e and a take new
        // values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace

// The appending step looks up values and writes entries in this order, and it stops if any of the
// nine keys has no value.
char const* const PackageInfoKeys[9] = {"FILENAME", "OS",  "ARCH",  "VERSION",    "DATE",
                                        "TARGET",   "SIG", "GENID", "DESCRIPTION"};

// Returns the 64 raw digest bytes, not hex. The whole message is copied and padded in memory
// before hashing.
std::string Sha512(std::string const& bytes) {
    uint64_t state[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    // The message, a 0x80 byte, zeros up to 112 mod 128, then the 128-bit bit length.
    std::string padded = bytes;
    padded += static_cast<char>(0x80);
    // Example: an empty message becomes 0x80 and 111 zeros, then 16 length bytes, one 128-byte
    // block. A 112-byte message already passes 112 with its 0x80 byte, so it pads to 240 and
    // hashes two blocks.
    while (padded.size() % 128 != 112)
        padded += '\0';
    // The upper 64 bits of the 128-bit length are always zero. The low 64 follow, most significant
    // byte first, so a 3-byte message ends with 0x18 (24 bits).
    padded.append(8, '\0');
    uint64_t const bits = static_cast<uint64_t>(bytes.size()) * 8;
    for (int i = 7; i >= 0; --i)
        padded += static_cast<char>((bits >> (i * 8)) & 0xff);
    for (size_t offset = 0; offset < padded.size(); offset += 128)
        Compress(state, reinterpret_cast<unsigned char const*>(padded.data() + offset));
    std::string digest;
    // Each state word is written big-endian, eight words making 64 bytes.
    for (uint64_t word : state) {
        for (int i = 7; i >= 0; --i)
            digest += static_cast<char>((word >> (i * 8)) & 0xff);
    }
    return digest;
}

// Standard base64 with '=' padding: every three bytes give four characters, so a 64-byte digest
// gives 22 groups, 88 characters.
std::string Base64(std::string const& bytes) {
    static char const alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t const n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        // With n bytes in the last group, n + 1 characters carry data and the rest are '='. One
        // byte gives two characters and "==", two bytes give three and "=".
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
    return text;
}

// Entries are written in the given order as KEY=value, each ending in a zero byte. The reader
// splits at the first '=', so values may contain '=' but keys may not.
std::string BuildPackageInfoBlock(std::vector<PackageInfoEntry> const& entries) {
    std::string block(Magic, MagicSize);
    for (PackageInfoEntry const& entry : entries) {
        block += entry.first;
        block += '=';
        block += entry.second;
        block += '\0';
    }
    // The length counts the magic and the entries but not these four bytes. Example: magic plus
    // "OS=x\0" is 13 + 5 = 18, written as 18 0 0 0.
    uint32_t const length = static_cast<uint32_t>(block.size());
    for (int i = 0; i < 4; ++i)
        block += static_cast<char>((length >> (8 * i)) & 0xff);
    return block;
}

bool ReadPackageInfoBlock(std::string const& file, std::vector<PackageInfoEntry>* entries,
                          size_t* blockStart, std::string* error) {
    // The smallest block is the 13-byte magic plus the 4 length bytes, 17 bytes with no entries.
    if (file.size() < LengthSize + MagicSize) {
        *error = "file of " + std::to_string(file.size()) + " bytes is too short for a block";
        return false;
    }
    size_t const lengthAt = file.size() - LengthSize;
    uint32_t length = 0;
    // Reads little-endian, the inverse of the builder's loop: the byte at lengthAt + 3 ends up
    // most significant.
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(file[lengthAt + i]);
    // The length must cover at least the magic and fit in the bytes before the length field, so
    // start below cannot wrap.
    if (length < MagicSize || length > lengthAt) {
        *error = "block length " + std::to_string(length) + " does not fit the " +
                 std::to_string(lengthAt) + " bytes before it";
        return false;
    }
    size_t const start = lengthAt - length;
    if (file.compare(start, MagicSize, Magic, MagicSize) != 0) {
        *error = "no \"PACKAGE_INFO\" " + std::to_string(length) + " bytes before the length";
        return false;
    }
    // entries is cleared only after the header checks pass. A later failure leaves the entries
    // read so far and does not set *blockStart.
    entries->clear();
    size_t at = start + MagicSize;
    while (at < lengthAt) {
        // An entry's ending zero byte must lie before the length field. One found only inside the
        // length bytes counts as missing.
        size_t const end = file.find('\0', at);
        if (end == std::string::npos || end >= lengthAt) {
            *error = "entry at offset " + std::to_string(at) + " has no ending zero byte";
            return false;
        }
        std::string const entry = file.substr(at, end - at);
        // Splits at the first '=': "A=b=c" gives key A and value b=c. Duplicate keys are all kept,
        // in file order.
        size_t const equals = entry.find('=');
        if (equals == std::string::npos) {
            *error = "entry \"" + entry + "\" has no '='";
            return false;
        }
        entries->emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        at = end + 1;
    }
    *blockStart = start;
    return true;
}

} // namespace durv_packaging

// The package-information block appended to a package file, and the signature it carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace durv_packaging {

// One key=value entry of the block.
using PackageInfoEntry = std::pair<std::string, std::string>;

// The keys of the block, in the order they are written.
extern char const* const PackageInfoKeys[9];

// "PACKAGE_INFO\0", each entry as key=value\0, then the 32-bit little-endian count of the
// bytes before it.
std::string BuildPackageInfoBlock(std::vector<PackageInfoEntry> const& entries);

// Reads the block at the end of file bytes: the last 4 bytes give its length. False (with the
// reason in *error) when the file is too short, the length points outside the file, the text
// "PACKAGE_INFO" is missing or an entry is not key=value ending in a zero byte. *blockStart gets
// the offset of the block.
bool ReadPackageInfoBlock(std::string const& file, std::vector<PackageInfoEntry>* entries,
                          size_t* blockStart, std::string* error);

// The 64-byte SHA-512 digest of the bytes.
std::string Sha512(std::string const& bytes);
// Standard base64 with padding.
std::string Base64(std::string const& bytes);

} // namespace durv_packaging

// Post-link step: appends the package-information block to a package file.
// Usage: durv_append_package_info <package file> KEY=value...
// The keys FILENAME, OS, ARCH, VERSION, DATE, TARGET, GENID and DESCRIPTION come from the
// arguments; SIG is the base64 SHA-512 of the file before the block. DATE defaults to the
// current UTC date (or SOURCE_DATE_EPOCH's). A block already at the end of the file is replaced.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "package_info_block.h"

namespace {

std::string BuildDate() {
    std::time_t now = std::time(nullptr);
    if (char const* epoch = std::getenv("SOURCE_DATE_EPOCH"))
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &utc);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    using namespace durv_packaging;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <package file> KEY=value...\n", argv[0]);
        return 2;
    }
    std::map<std::string, std::string> values{{"DATE", BuildDate()}};
    for (int i = 2; i < argc; ++i) {
        std::string const argument = argv[i];
        size_t const equals = argument.find('=');
        if (equals == std::string::npos || argument.find('\0') != std::string::npos) {
            std::fprintf(stderr, "%s: argument \"%s\" is not KEY=value\n", argv[0], argv[i]);
            return 2;
        }
        values[argument.substr(0, equals)] = argument.substr(equals + 1);
    }

    std::string file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
            return 1;
        }
        std::ostringstream content;
        content << in.rdbuf();
        file = content.str();
    }
    std::vector<PackageInfoEntry> old;
    size_t start = 0;
    std::string ignored;
    if (ReadPackageInfoBlock(file, &old, &start, &ignored))
        file.resize(start);

    values["SIG"] = Base64(Sha512(file));
    std::vector<PackageInfoEntry> entries;
    for (char const* key : PackageInfoKeys) {
        auto it = values.find(key);
        if (it == values.end()) {
            std::fprintf(stderr, "%s: no value for %s\n", argv[0], key);
            return 2;
        }
        entries.emplace_back(key, it->second);
    }
    file += BuildPackageInfoBlock(entries);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

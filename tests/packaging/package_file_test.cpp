// The built package files: exports, the package-information block, the marker, loading.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "durv_dynamic_loader.h"
#include "durv_forward_pck_init.h"
#include "durv_pck_interface.h"
#include "host_kernel.h"
#include "package_info_block.h"
#include "package_test_support.h"

namespace {

// One built package file under test: the shared object's path, the export names the build expects,
// and the model name its module marker must carry.
struct Package {
    std::string path;
    std::string exports; // names separated by blanks
    std::string model;
};

// The CPU package is always present and first, which the later tests rely on through
// Packages()[0]; the GPU package joins only when the build defines DURV_GPU_PACKAGE.
std::vector<Package> Packages() {
    std::vector<Package> packages{{DURV_CPU_PACKAGE, DURV_CPU_EXPORTS, "csi2ipl_cpu"}};
#ifdef DURV_GPU_PACKAGE
    packages.push_back({DURV_GPU_PACKAGE, DURV_GPU_EXPORTS, "csi2ipl_gpu"});
#endif
    return packages;
}

// Splits on whitespace and sorts, so the expected exports may be written in any order and still
// compare equal with the sorted nm output; for example "b a" gives {"a", "b"}.
std::vector<std::string> Words(std::string const& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    std::sort(words.begin(), words.end());
    return words;
}

// Keeps what follows the last '/'; with no '/' rfind gives npos, npos + 1 wraps to 0, and the
// whole path comes back.
std::string FileName(std::string const& path) {
    return path.substr(path.rfind('/') + 1);
}

TEST(PackageFile, ExportsExactlyTheEntryPointsAndPipelines) {
    for (Package const& package : Packages()) {
        SCOPED_TRACE(package.path);
        std::vector<std::string> exported;
        // The last whitespace-separated field of each nm line is the symbol name, so the address
        // and type columns are dropped and empty lines are skipped; the comparison is exact, so
        // any extra or missing export fails.
        std::istringstream lines(CommandOutput("nm -D --defined-only " + package.path));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string field; in >> field;)
                fields.push_back(field);
            if (!fields.empty())
                exported.push_back(fields.back());
        }
        std::sort(exported.begin(), exported.end());
        EXPECT_EQ(exported, Words(package.exports));
    }
}

TEST(PackageFile, InformationBlockReadsBackAndSignsTheFileBeforeIt) {
    for (Package const& package : Packages()) {
        SCOPED_TRACE(package.path);
        std::string const file = ReadFile(package.path);
        std::vector<durv_packaging::PackageInfoEntry> entries;
        size_t start = 0;
        std::string error;
        // On success start receives the offset of the block's first byte, that is, the size of
        // everything before it.
        ASSERT_TRUE(durv_packaging::ReadPackageInfoBlock(file, &entries, &start, &error)) << error;
        // The nine keys must come back in the order of PackageInfoKeys; entry 6 is the signature
        // checked below.
        ASSERT_EQ(entries.size(), 9u);
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].first, durv_packaging::PackageInfoKeys[i]);
        EXPECT_EQ(entries[0].second, FileName(package.path));
        EXPECT_EQ(entries[1].second, "ubuntu2004");
        EXPECT_EQ(entries[2].second, "x86_64");
        EXPECT_EQ(entries[3].second, "2.0.0");
        // Entry 4 must be exactly eight characters, all decimal digits.
        EXPECT_EQ(entries[4].second.size(), 8u);
        EXPECT_EQ(entries[4].second.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(entries[5].second, "durvak");
        EXPECT_FALSE(entries[7].second.empty());
        EXPECT_EQ(entries[8].second, "Component for decoding CSI2 data stream from camera");
        std::string const& sig = entries[6].second;
        // 88 base64 characters hold 64 bytes, ending in two '=' pads, the size of a SHA-512
        // digest. The digest covers only file.substr(0, start), so appending the block leaves the
        // signed bytes unchanged.
        ASSERT_EQ(sig.size(), 88u);
        EXPECT_EQ(Hex(Base64Decode(sig)), CoreutilsSha512(file.substr(0, start)));
        // The block follows the ELF file: its section header table ends where the block starts.
        uint64_t sectionHeaders = 0;
        uint16_t entrySize = 0, entryCount = 0;
        // These ELF64 header fields are e_shoff at 0x28, e_shentsize at 0x3a and e_shnum at 0x3c,
        // read in the host's byte order.
        std::memcpy(&sectionHeaders, file.data() + 0x28, 8);
        std::memcpy(&entrySize, file.data() + 0x3a, 2);
        std::memcpy(&entryCount, file.data() + 0x3c, 2);
        EXPECT_EQ(sectionHeaders + uint64_t{entrySize} * entryCount, start);
    }
}

TEST(PackageFile, CarriesItsModuleMarker) {
    for (Package const& package : Packages()) {
        SCOPED_TRACE(package.path);
        // The marker may sit anywhere in the file's bytes; only its presence is checked.
        std::string const marker = "$!DURV_MODULE!DURVComponent!" + package.model + "!$!1.1!$";
        EXPECT_NE(ReadFile(package.path).find(marker), std::string::npos);
    }
}

TEST(PackageFile, LoadsAndBindsAfterTheBlockIsAppended) {
    for (Package const& package : Packages()) {
        SCOPED_TRACE(package.path);
        // RTLD_NOW resolves every symbol while loading, so a file spoiled by the appended block
        // fails here rather than at a later call.
        void* handle = dlopen(package.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto init = reinterpret_cast<DURVPckInitFunction>(dlsym(handle, "DURVPckInit"));
        auto list = reinterpret_cast<DURVGetModulesDefStructFunction>(
            dlsym(handle, "DURVGetModulesDefStruct"));
        ASSERT_NE(init, nullptr);
        ASSERT_NE(list, nullptr);
        HostKernel host;
        // 0x80537 must be refused with 0 before DURVPckInterfaceNumber is accepted with 4; the
        // refused call comes first, so it meets a package that is not yet bound.
        EXPECT_EQ(init(&host, 0x80537), 0);
        EXPECT_EQ(init(&host, DURVPckInterfaceNumber), 4);
        // With no output array and a max of 0 the call only counts: a null group counts every
        // model, and an unknown group gives -1.
        EXPECT_GE(list(nullptr, nullptr, 0), 0);
        EXPECT_EQ(list("NoSuchGroup", nullptr, 0), -1);
        dlclose(handle);
    }
}

// The post-link tool run again on a package replaces its block instead of stacking a second
// one, and refuses to write a block with a key missing.
TEST(AppendPackageInfo, ReplacesAnExistingBlockAndNeedsEveryKey) {
    // The built CPU package's block is read first, so its start and signature can be compared with
    // what the tool leaves on the copy.
    std::string const original = ReadFile(Packages()[0].path);
    std::vector<durv_packaging::PackageInfoEntry> entries;
    size_t start = 0;
    std::string error;
    ASSERT_TRUE(durv_packaging::ReadPackageInfoBlock(original, &entries, &start, &error));
    std::string const copy = testing::TempDir() + "durv_append_test.pck";
    // The tool runs on a copy in the test's temporary directory, so the built package stays as it
    // was.
    std::ofstream(copy, std::ios::binary).write(original.data(), original.size());

    std::string const tool = DURV_APPEND_TOOL;
    std::string const keys =
        " FILENAME=other.pck OS=o ARCH=a VERSION=v TARGET=t GENID=g DESCRIPTION=d";
    EXPECT_EQ(std::system((tool + " " + copy + keys).c_str()), 0);
    std::string const once = ReadFile(copy);
    // A second run on the already stamped copy must give byte-identical output, so the old block
    // is replaced rather than followed by another.
    EXPECT_EQ(std::system((tool + " " + copy + keys).c_str()), 0);
    EXPECT_EQ(ReadFile(copy), once);
    std::vector<durv_packaging::PackageInfoEntry> again;
    size_t againStart = 0;
    ASSERT_TRUE(durv_packaging::ReadPackageInfoBlock(once, &again, &againStart, &error)) << error;
    // The new block starts where the old one did, so the bytes before it are the unchanged ELF
    // file.
    EXPECT_EQ(againStart, start);
    EXPECT_EQ(again[0].second, "other.pck");
    EXPECT_EQ(again[6].second, entries[6].second); // same bytes before the block, same SIG

    // Given only FILENAME, the tool must exit nonzero and leave the copy exactly as the earlier
    // run wrote it.
    EXPECT_NE(std::system((tool + " " + copy + " FILENAME=x.pck").c_str()), 0);
    EXPECT_EQ(ReadFile(copy), once);
    std::remove(copy.c_str());
}

TEST(ForwardPckInitToLibrary, BindsAnotherPackageOrReportsWhy) {
    HostKernel host;
    host.SetEcho(false);
    host.Install();
    int result = 0;
    DURVDynamicLoader loader;
    // Three cases in order. First nothing is open, which fails and sets result to 0x7fffffff. Then
    // libm is open, which has no DURVPckInit and fails. Last the CPU package is open, which binds
    // and returns 4.
    EXPECT_FALSE(DURV::ForwardPckInitToLibrary(loader, &result));
    EXPECT_EQ(result, 0x7fffffff);
    ASSERT_TRUE(loader.Open("libm.so.6"));
    EXPECT_FALSE(DURV::ForwardPckInitToLibrary(loader, &result));
    ASSERT_TRUE(loader.Open(Packages()[0].path.c_str()));
    EXPECT_TRUE(DURV::ForwardPckInitToLibrary(loader, &result));
    EXPECT_EQ(result, 4);
    // A null result pointer is accepted when the bind succeeds.
    EXPECT_TRUE(DURV::ForwardPckInitToLibrary(loader, nullptr));

    // The host must hold exactly two reports, one for each failure, both with severity 2 and level
    // 0; the successful calls add none.
    std::vector<std::string> texts;
    for (auto const& report : host.Reports()) {
        EXPECT_EQ(report.severity, 2);
        EXPECT_EQ(report.level, 0);
        texts.push_back(report.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "DURV::ForwardPckInitToLibrary: Dynamic library is not loaded",
                         "DURV::ForwardPckInitToLibrary: Failed to load 'DURVPckInit' from the "
                         "dynamic library"}));
}

} // namespace

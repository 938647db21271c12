// Dynamic loading of a small test library built next to this test.
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "durv_child_process.h"
#include "durv_dynamic_loader.h"

// Same name as in the test library, for the deep-binding check; the test program exports it.
extern "C" __attribute__((visibility("default"))) int durv_test_which_definition();
// Returns 1; the library's asking function must report 2, so a call inside the library must not
// bind to this exported copy of the name.
int durv_test_which_definition() {
    return 1;
}

namespace {

using AddAnswer = int (*)(int);
using Ask = int (*)();

// Whether the test library is loaded in the process at all (without loading it).
bool ModuleLoaded() {
    // RTLD_NOLOAD returns a handle only when the library is already mapped, and that handle holds
    // a reference, so it is closed again at once.
    void* handle = dlopen(DURV_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

} // namespace

TEST(DynamicLoader, EmptyLoader) {
    DURVDynamicLoader loader;
    // Closing a loader that holds nothing succeeds, and symbol lookup on it gives null.
    EXPECT_TRUE(loader.Close());
    EXPECT_EQ(loader.LoadSymbol("durv_test_add_answer"), nullptr);
    EXPECT_FALSE(loader.Open(nullptr));
    EXPECT_FALSE(loader.Open("/nonexistent/durv_no_such_library.so"));
    // GetErrorMessage reports a failure once: the first read after the failed Open is non-null,
    // the second null.
    EXPECT_NE(DURVDynamicLoader::GetErrorMessage(), nullptr);
    EXPECT_EQ(DURVDynamicLoader::GetErrorMessage(), nullptr) << "reading the text clears it";
}

TEST(DynamicLoader, SymbolsOfTheOpenLibrary) {
    DURVDynamicLoader loader;
    ASSERT_TRUE(loader.Open(DURV_TEST_MODULE)) << DURVDynamicLoader::GetErrorMessage();
    AddAnswer add = loader.LoadSymbolAs<AddAnswer>("durv_test_add_answer");
    ASSERT_NE(add, nullptr);
    // durv_test_add_answer adds 42, so add(1) is 43.
    EXPECT_EQ(add(1), 43);
    EXPECT_EQ(loader.LoadSymbolAs<Ask>("durv_test_ask_which_definition")(), 2)
        << "the library's own symbols come first";
    EXPECT_EQ(loader.LoadSymbol("durv_test_missing"), nullptr);
    EXPECT_NE(DURVDynamicLoader::GetErrorMessage(), nullptr);
}

TEST(DynamicLoader, LibraryLifetime) {
    struct Case {
        const char* name;
        bool openTwice;
        bool closeExplicitly;
    };
    const Case cases[] = {
        {"closed", false, true},
        {"destroyed", false, false},
        {"opened twice then closed", true, true},
    };
    // Each case first requires the library unmapped, so a case that leaks a reference also fails
    // every later one; opening twice and closing once, or only destroying the loader, must still
    // unmap it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(ModuleLoaded());
        {
            DURVDynamicLoader loader;
            ASSERT_TRUE(loader.Open(DURV_TEST_MODULE));
            if (c.openTwice) {
                ASSERT_TRUE(loader.Open(DURV_TEST_MODULE));
            }
            EXPECT_TRUE(ModuleLoaded());
            if (c.closeExplicitly) {
                EXPECT_TRUE(loader.Close());
                EXPECT_EQ(loader.LoadSymbol("durv_test_add_answer"), nullptr);
            }
        }
        EXPECT_FALSE(ModuleLoaded()) << "the library is still mapped";
    }
}

TEST(DynamicLoader, GlobalOpenSharesSymbols) {
    for (bool global : {false, true}) {
        SCOPED_TRACE(global);
        DURVDynamicLoader loader;
        ASSERT_TRUE(loader.Open(DURV_TEST_MODULE, global));
        // Only a global open makes the library's symbols visible to a lookup over the whole
        // process.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, "durv_test_add_answer") != nullptr, global);
    }
}

// The library exists only under a Latin-1 file name; the UTF-8 path given to Open fails first
// and its locale form succeeds.
TEST(DynamicLoader, OpensLocaleFormOfPath) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    ASSERT_TRUE(durv_test::BuildLatin1Locale(folder.Path())) << "localedef failed";
    // The copy's name holds byte 0xE9, the Latin-1 form of the character; the child must open it
    // through the UTF-8 bytes C3 A9 under a Latin-1 locale built in the folder.
    std::filesystem::copy_file(DURV_TEST_MODULE, folder.Path() + "/caf\xe9.so");
    EXPECT_EQ(durv_test::RunTestInChild("DynamicLoaderInChild.Latin1Path",
                                        {"LOCPATH=" + folder.Path(),
                                         std::string("LC_ALL=") + durv_test::kLatin1Locale,
                                         "DURV_TEST_FOLDER=" + folder.Path()}),
              0);
}

TEST(DynamicLoaderInChild, Latin1Path) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process started by DynamicLoader.OpensLocaleFormOfPath";
    const std::string folder = std::getenv("DURV_TEST_FOLDER");
    DURVDynamicLoader loader;
    ASSERT_TRUE(loader.Open((folder + "/caf\xc3\xa9.so").c_str()))
        << DURVDynamicLoader::GetErrorMessage();
    EXPECT_NE(loader.LoadSymbol("durv_test_add_answer"), nullptr);
}

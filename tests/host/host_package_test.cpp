// The stand-in engine loading packages: binding, model list, element counts.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "host_kernel.h"
#include "host_package.h"
#include "package_cycles.h"

namespace {

TEST(HostPackage, CountsEveryTableThatAsksForIt) {
    static DURVInputDefinition inputs[3] = {};
    inputs[0].name = "a";
    inputs[1].name = "b";
    static DURVOutputDefinition outputs[2] = {};
    outputs[0].name = "out";
    DURVComponentDefinition model{};
    model.nbInputs = -1;
    model.inputs = inputs;
    model.nbOutputs = 5; // already counted: kept
    model.outputs = outputs;
    model.nbProperties = -1; // no table: none
    model.nbActions = 0;
    EXPECT_TRUE(HostPackage::CountElements(model));
    EXPECT_EQ(model.nbInputs, 2);
    EXPECT_EQ(model.nbOutputs, 5);
    EXPECT_EQ(model.nbProperties, 0);
    EXPECT_EQ(model.nbActions, 0);
}

// A terminating entry is the first with a null name, whatever its other bytes hold: a
// value-initialised entry may carry non-zero padding. Each table has an all-zero entry after its
// end, so a count that looks at more than the name gives one entry too many.
TEST(HostPackage, TableEndsAtTheFirstNullName) {
    static DURVInputDefinition inputs[3] = {{"a", nullptr, nullptr, 0, 1}, {}, {}};
    inputs[1].readerType = 3;
    inputs[1].subsampling = 2;
    static DURVActionDefinition actions[4] = {};
    actions[0].name = "go";
    std::memset(static_cast<void*>(&actions[2]), 0xA5, sizeof(DURVActionDefinition));
    actions[2].name = nullptr;
    actions[2].function = nullptr;
    actions[2].allowedWhenStopped = true;
    actions[1].name = "stop";
    DURVComponentDefinition model{};
    model.nbInputs = -1;
    model.inputs = inputs;
    model.nbActions = -1;
    model.actions = actions;
    EXPECT_TRUE(HostPackage::CountElements(model));
    EXPECT_EQ(model.nbInputs, 1);
    EXPECT_EQ(model.nbActions, 2);
}

TEST(HostPackage, TableWithoutItsEndIsRefusedWithinBounds) {
    static DURVInputDefinition endless[HostPackage::MaxTableEntries] = {};
    for (DURVInputDefinition& input : endless)
        input.name = "x";
    DURVComponentDefinition model{};
    model.nbInputs = -1;
    model.inputs = endless;
    EXPECT_FALSE(HostPackage::CountElements(model));
    EXPECT_EQ(model.nbInputs, -1);
}

TEST(HostPackage, LoadsAndBindsEachPackage) {
    for (char const* path : {DURV_HOST_PACKAGES}) {
        SCOPED_TRACE(path);
        HostKernel kernel;
        HostPackage package;
        std::string error;
        ASSERT_TRUE(package.Load(path, kernel, &error)) << error;
        for (DURVComponentDefinition* model : package.Models()) {
            EXPECT_NE(model->modelName, nullptr);
            EXPECT_GE(model->nbInputs, 0);
            EXPECT_GE(model->nbOutputs, 0);
            EXPECT_EQ(package.FindModel(model->modelName), model);
        }
        EXPECT_EQ(package.FindModel("no such model"), nullptr);
    }
}

// An engine that reloads packages: each delivered package gives back at unload what it took.
TEST(HostPackage, HundredLoadAndUnloadCyclesKeepNothing) {
    for (char const* path : {DURV_HOST_PACKAGES}) {
        SCOPED_TRACE(path);
        HostKernel kernel;
        kernel.SetEcho(false);
        ExpectCyclesKeepNothing(path, kernel, 1, 100, 16384);
    }
}

TEST(HostPackage, RefusesWhatIsNotALoadablePackage) {
    struct Case {
        char const* path;
        char const* reason;
    };
    Case const cases[] = {
        {"/nonexistent/p.pck", "cannot load /nonexistent/p.pck"},
        {"libm.so.6", "libm.so.6 is not a package: DURVPckInit is missing"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        HostKernel kernel;
        HostPackage package;
        std::string error;
        EXPECT_FALSE(package.Load(c.path, kernel, &error));
        EXPECT_EQ(error.find(c.reason), 0u) << error;
        EXPECT_TRUE(package.Models().empty());
    }
}

} // namespace

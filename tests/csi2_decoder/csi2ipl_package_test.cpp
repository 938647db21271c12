// Each package offers the decoder model under its own name, with its own implementation list.
#include <gtest/gtest.h>
#include <string>

#include "durv_definitions.h"
#include "host_kernel.h"
#include "host_package.h"

namespace {

// Each case loads one package into a fresh kernel, then checks its single model's shape and the
// last entry of its implementation list.
TEST(Csi2iplPackage, EachPackageListsItsDecoderModel) {
    struct Case {
        char const* path;
        char const* model;
        char const* lastImplementation;
        int implementations;
    };
    // The GPU case is included only when DURV_GPU_PACKAGE is defined; otherwise only the CPU
    // package is tested.
    Case const cases[] = {
        {DURV_CPU_PACKAGE, "csi2ipl_cpu", "CPU_LEGACY", 2},
#ifdef DURV_GPU_PACKAGE
        {DURV_GPU_PACKAGE, "csi2ipl_gpu", "GPU", 3},
#endif
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        HostKernel kernel;
        kernel.SetEcho(false);
        HostPackage package;
        std::string error;
        // On failure, the load's error text is printed with the assertion.
        ASSERT_TRUE(package.Load(c.path, kernel, &error)) << error;
        ASSERT_EQ(package.Models().size(), 1u);
        DURVComponentDefinition const* model = package.FindModel(c.model);
        ASSERT_NE(model, nullptr);
        EXPECT_STREQ(model->version, "1.1");
        EXPECT_EQ(model->nbInputs, 1);
        EXPECT_EQ(model->nbOutputs, 1);
        EXPECT_EQ(model->nbProperties, 10);
        EXPECT_EQ(model->nbActions, 0);
        // Index 8 of the ten properties should be the implementation selector; the name check
        // below confirms it.
        DURVPropertyDefinition const& implementation = model->properties[8];
        EXPECT_STREQ(implementation.name, "decoding_implementation");
        // The package's own enumeration: read its texts, not through this program's SDK.
        DURVEnumStruct const& values = *implementation.defaultValue->value.enumValue;
        ASSERT_EQ(values.values->count, c.implementations);
        // The last entry is at count - 1, so with 2 implementations index 1 must read
        // "CPU_LEGACY".
        EXPECT_STREQ((*values.values)[c.implementations - 1].data, c.lastImplementation);
    }
}

} // namespace

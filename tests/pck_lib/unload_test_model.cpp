// The model of the test package: tables like a component's, registered when the package loads,
// and a component that does nothing but set its "mode" at its birth.
#include "durv.h"

namespace {

class UnloadComponent : public DURVComponent {
public:
    using DURVComponent::DURVComponent;

    static DURVComponent* Make(char const* instanceName, DURVComponentDefinition& definition) {
        return new UnloadComponent(instanceName, definition);
    }

    // A Set of its own property in its life: the component is started, so the Set makes no pass.
    void Birth() override { Set(*Property("mode"), DURVStackedString<40>("b")); }
    void Core() override {}
};

DURVTypeInfo NamedType() {
    DURVTypeInfo type(DURVType::Integer32);
    type.SetName("count");
    type.SetUnit("frames");
    return type;
}

DURVOutputDefinition outputs[2] = {{"out", 0, NamedType(), 1, 4, 1, 0}, {}};
DURVPropertyDefinition properties[2] = {
    {"mode", new DURVPropertyValue("a|b|c", 1), nullptr, 0, 1, 0, 1, 0},
    {},
};

DURVComponentDefinition model = {
    "unload_model",
    "1.0",
    &UnloadComponent::Make,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    -1,
    outputs,
    -1,
    properties,
    0,
    nullptr,
    128,
    3,
    true,
};

DURVModuleDefinition* const registration =
    new DURVModuleDefinition("UnloadModel", "DURVComponent", nullptr, &model, nullptr, nullptr);

} // namespace

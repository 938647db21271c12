// The model of the two-copy test package: a writer that fills one element of its output per
// life with the byte 42, then waits for its death.
#include <cstring>

#include "durv.h"

namespace {

constexpr int ElementBytes = 1 << 16;

class TwoCopyWriter : public DURVComponent {
public:
    using DURVComponent::DURVComponent;

    static DURVComponent* Make(char const* instanceName, DURVComponentDefinition& definition) {
        return new TwoCopyWriter(instanceName, definition);
    }

    void Core() override {
        DURVIOElt* element = StartWriting(*Output(0));
        std::memset(element->Data(), 42, ElementBytes);
        StopWriting(element);
        DURVEvent never(false, nullptr);
        Wait4Event(never, -1);
    }
};

DURVOutputDefinition outputs[2] = {
    {"out", 0, DURVTypeInfo(DURVType::Vector | DURVType::Integer8), ElementBytes, 2, 1, 0},
    {},
};
DURVInputDefinition inputs[1] = {{}};
DURVPropertyDefinition properties[1] = {{}};
DURVActionDefinition actions[1] = {{}};

DURVComponentDefinition model = {
    "two_copy_writer", "1.0", &TwoCopyWriter::Make, nullptr, nullptr, 0,   -1, inputs, -1,
    outputs,           -1,    properties,           -1,      actions, 128, 1,  true,
};

DURVModuleDefinition* const registration =
    new DURVModuleDefinition("TwoCopyWriter", "DURVComponent", nullptr, &model, nullptr, nullptr);

} // namespace

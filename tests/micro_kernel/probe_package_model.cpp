// The probe test package's one model: the component tests' probe, registered when the package
// loads, so that the stand-in engine lists it as it lists a real package's models.
#include "durv_module_registry.h"
#include "probe_component.h"

namespace {

ProbeModel probe;

DURVModuleDefinition* const registration = new DURVModuleDefinition(
    "Probe", "DURVComponent", nullptr, &probe.definition, nullptr, nullptr);

} // namespace

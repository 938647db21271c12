// Where the component tests' probe components come from. In a program built with
// DURV_PROBE_PACKAGE (the path of the probe test package), the stand-in engine loads that package
// as the engine loads one, and the probes are made by the package's factory: the engine side of
// a test then runs this program's copy of the SDK code and the components run the package's, as
// in production (what a test's hooks call directly still runs this program's copy). Elsewhere
// the probes are made by this program's factory, one copy serving both sides.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "durv_definitions.h"
#include "host_kernel.h"
#include "probe_component.h"
#ifdef DURV_PROBE_PACKAGE
#include "host_package.h"
#endif

class ProbeFactory {
public:
    using Factory = DURVComponent* (*)(char const*, DURVComponentDefinition&);

    // Loads the probe package into host, when the program has one; a package that does not load
    // ends the program, as no test of it could run.
    explicit ProbeFactory(HostKernel& host) {
#ifdef DURV_PROBE_PACKAGE
        std::string error;
        DURVComponentDefinition* model = nullptr;
        if (package_.Load(DURV_PROBE_PACKAGE, host, &error))
            model = package_.FindModel("probe");
        if (!model || !model->factory) {
            std::fprintf(stderr, "the probe package %s gives no probe model: %s\n",
                         DURV_PROBE_PACKAGE, error.c_str());
            std::abort();
        }
        factory_ = model->factory;
#else
        static_cast<void>(host);
#endif
    }

    // Makes the probe models of definition come from here.
    void Use(DURVComponentDefinition& definition) const {
        definition.factory = factory_;
    }

private:
#ifdef DURV_PROBE_PACKAGE
    HostPackage package_;
#endif
    Factory factory_ = &ProbeComponent::Create;
};

// A small component model built through the stand-in host, and the fixture that runs it.
#pragma once

#include <gtest/gtest.h>
#include <list>
#include <string>
#include <vector>

#include "async_run.h"
#include "durv_component.h"
#include "durv_io_elt.h"
#include "durv_output.h"
#include "host_components.h"
#include "host_kernel.h"
#include "probe_component.h"
#include "probe_factory.h"

// A silent stand-in host with the component side served; components made here (by the probe
// factory, probe_factory.h) are destroyed (shut down first) at the end of the test. The host's
// symbol-table lock is recursive unless the test asks for a plain one.
class ComponentFixture : public ::testing::Test {
protected:
    explicit ComponentFixture(HostClock::Mode mode = HostClock::Mode::Real,
                              HostSymbolLock::Kind symbolLock = HostSymbolLock::Kind::Recursive)
        : host(mode, symbolLock), probes(Served(host)) {}
    ~ComponentFixture() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            HostComponents::Destroy(host, *it);
    }

    ProbeComponent* Make(char const* name, ProbeModel& probeModel) {
        probes.Use(probeModel.definition);
        auto* component = static_cast<ProbeComponent*>(
            HostComponents::Instantiate(host, probeModel.definition, name));
        if (component)
            made.push_back(component);
        return component;
    }
    ProbeComponent* Make(char const* name) { return Make(name, model); }
    // Another probe model, alive until the components are destroyed.
    ProbeModel& NewModel() { return models.emplace_back(); }

    // Starts a plain module as an upstream writer and gives it an output of four int32 slots.
    DURVOutput& Upstream(DURVModule& module, char const* outputName) {
        module.Start();
        upstreamDefinition.name = outputName;
        return *module.NewOutput(upstreamDefinition, nullptr);
    }
    // Writes value on output from this thread (the writer runs sequential readers here).
    static void Write(DURVOutput& output, int value) {
        DURVModule& writer = *static_cast<DURVOutputImplementation&>(output).ownerModule;
        DURVIOElt* element = writer.StartWriting(output);
        element->Integer32(0) = value;
        writer.StopWriting(element);
    }

    std::vector<std::string> TakeReports() {
        std::vector<std::string> texts;
        for (HostKernel::ReportEntry const& entry : host.Reports())
            texts.push_back(entry.text);
        host.ClearReports();
        return texts;
    }
    bool Reported(std::string const& text) const {
        for (HostKernel::ReportEntry const& entry : host.Reports()) {
            if (entry.text == text)
                return true;
        }
        return false;
    }

    HostKernel host;
    ProbeFactory probes;
    ProbeModel model;
    std::list<ProbeModel> models;
    DURVOutputDefinition upstreamDefinition{"out", 0, DURVTypeInfo(DURVType::Integer32), 1, 4,
                                            1,     0};
    std::vector<DURVComponent*> made;

private:
    static HostKernel& Served(HostKernel& kernel) {
        kernel.SetEcho(false);
        kernel.Install();
        HostComponents::Serve(kernel);
        return kernel;
    }
};

// A small component model built through the stand-in host, and the fixture that runs it.
#pragma once

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "async_run.h"
#include "durv_action.h"
#include "durv_component.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_output.h"
#include "durv_property.h"
#include "host_components.h"
#include "host_kernel.h"

// The test model: every life call is logged; tests hook Birth, Core, Death and Dynamic. Without
// a hook, Core reads one element of the input that called (or of "in") and logs its value
// ("nothing" when the read found none).
class ProbeComponent : public DURVComponent {
public:
    using Hook = std::function<void(ProbeComponent&)>;

    ProbeComponent(char const* componentName, DURVComponentDefinition& componentDefinition)
        : DURVComponent(componentName, componentDefinition) {}

    static DURVComponent* Create(char const* componentName,
                                 DURVComponentDefinition& componentDefinition) {
        return new ProbeComponent(componentName, componentDefinition);
    }

    void Birth() override { Run("Birth", onBirth); }
    void Core() override {
        ++cores;
        if (onCore) {
            Run("Core", onCore);
            return;
        }
        DURVInput& input = sequentialInput ? *sequentialInput : *Input("in");
        DURVIOElt* element = StartReading(input);
        if (!element) {
            Log("Core nothing");
            return;
        }
        Log("Core " + std::to_string(element->Integer32(0)));
        StopReading(input);
    }
    void Death() override { Run("Death", onDeath); }
    void Dynamic() override {
        ++dynamics;
        if (onDynamic)
            onDynamic(*this);
        else
            DURVComponent::Dynamic();
    }

    // A member function for component threads.
    void Worker() { Run("Worker", onWorker); }

    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void Log(std::string const& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    Hook onBirth;
    Hook onCore;
    Hook onDeath;
    Hook onDynamic;
    Hook onWorker;
    std::atomic<int> cores{0};
    std::atomic<int> dynamics{0};

private:
    void Run(char const* call, Hook const& hook) {
        Log(call);
        if (hook)
            hook(*this);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A Core that blocks until the component is told to die (ModuleDeath ends it).
inline void BlockUntilKilled(ProbeComponent& self) {
    DURVEvent never(false, nullptr);
    self.Wait4Event(never, -1);
}

// The "mode" text property of the probe model.
inline void SetMode(DURVComponent& component, char const* mode) {
    component.Set(*component.Property("mode"), DURVStackedString<40>(mode));
}
inline std::string ModeOf(DURVComponent& component) {
    DURVStackedString<40> mode;
    component.Get(*component.Property("mode"), mode);
    return mode.data;
}

// The tables of one probe model: input "in", output "out" (int32, 4 slots), properties "gain"
// and "mode", action "rename"; counts -1 as a model writes them. Threaded and sequential
// allowed, sequential by default.
struct ProbeModel {
    DURVInputDefinition inputs[2] = {{"in", nullptr, nullptr, FifoReader, 1}, {}};
    DURVOutputDefinition outputs[2] = {{"out", 0, DURVTypeInfo(DURVType::Integer32), 1, 4, 1, 0},
                                       {}};
    DURVPropertyDefinition properties[3] = {
        {"gain", new DURVPropertyValue(1L), nullptr, 0, 1, 0, 1, 0},
        {"mode", new DURVPropertyValue(""), nullptr, 0, 0, 0, 1, 0},
        {}};
    DURVActionDefinition actions[2] = {
        {"rename",
         new DURVActionFunction{&DURVComponent::ActionRenameAfterUpstreamComponent, nullptr}, true},
        {}};
    DURVComponentDefinition definition{"probe", "1.2",   &ProbeComponent::Create,
                                       nullptr, nullptr, 0,
                                       -1,      inputs,  -1,
                                       outputs, -1,      properties,
                                       -1,      actions, 128,
                                       3,       false};
};

// A silent stand-in host with the component side served; components made here are destroyed
// (shut down first) at the end of the test.
class ComponentFixture : public ::testing::Test {
protected:
    explicit ComponentFixture(HostClock::Mode mode = HostClock::Mode::Real) : host(mode) {
        host.SetEcho(false);
        host.Install();
        HostComponents::Serve(host);
    }
    ~ComponentFixture() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            HostComponents::Destroy(host, *it);
    }

    ProbeComponent* Make(char const* name, ProbeModel& probeModel) {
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
    ProbeModel model;
    std::list<ProbeModel> models;
    DURVOutputDefinition upstreamDefinition{"out", 0, DURVTypeInfo(DURVType::Integer32), 1, 4,
                                            1,     0};
    std::vector<DURVComponent*> made;
};

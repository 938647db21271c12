// The probe component model that the kernel's component tests drive, with the tables of its
// model. The tests build it into their program, or into a test package that the stand-in engine
// loads (probe_package_model.cpp), so that component and engine run copies of their own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "durv_action.h"
#include "durv_component.h"
#include "durv_engine_properties.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_kernel_forwarders.h"
#include "durv_output.h"
#include "durv_property.h"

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
        DURVIOElt* element = StartReadingOwnInput(input);
        if (!element) {
            Log("Core nothing");
            return;
        }
        Log("Core " + std::to_string(element->Integer32(0)));
        StopReadingOwnInput(input);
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

    // Calls of component code made by the model's own code, so that they run the model's copy
    // of the SDK (the package's, when the test package carries the model), as a package's
    // components do; hooks compiled into the test program make them through these slots.
    // ReadByName answers whether the property was found.
    virtual bool ReadByName(char const* fullName) {
        bool found = false;
        DURV::GetStringProperty(fullName, &found);
        return found;
    }
    virtual DURVInput* MakeInput(char const* elementName) { return NewInput(0, elementName); }
    virtual bool AttachInput(DURVOutput& output, DURVInput& input) {
        return DURV::Attach(output, input);
    }
    virtual void DetachInput(DURVOutput& output, DURVInput& input) { DURV::Detach(output, input); }
    // A read that keeps its element until LetGoOf (or the next read) on the input, as the
    // package's components read.
    virtual DURVIOElt* ReadAndHold(DURVInput& input) { return StartReadingOwnInput(input); }
    virtual void LetGoOf(DURVInput& input) { StopReadingOwnInput(input); }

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

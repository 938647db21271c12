// Component threads run by the engine, and the action that renames a component after its
// upstream output.
#include <string>
#include <vector>

#include "durv_component.h"
#include "durv_element_name.h"
#include "durv_engine_properties.h"
#include "durv_input.h"
#include "durv_kernel_forwarders.h"
#include "durv_output.h"
#include "durv_report.h"
#include "durv_start_block.h"
#include "durv_thread.h"

namespace {

// Candidates after the base name: base_1 to base_20.
constexpr int NbNumberedCandidates = 20;

// Splits at every colon and keeps empty parts, so "a::b" gives "a", "", "b" (the second colon
// starts at the empty part), and text with no colon, even empty text, gives one part. When no
// colon is left, end is npos and substr takes the rest of the text.
std::vector<std::string> SplitAtColons(std::string const& text) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
        std::string::size_type const end = text.find(':', begin);
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

// The base of the new name: the upstream parts joined, "::" after the first part of a
// macro-component name, "_" between the others; empty parts add nothing.
std::string BaseName(std::vector<std::string> const& upstreamParts, bool upstreamIsMacro) {
    std::string base;
    // Example: the macro parts "@m", "", "out" give "@m::out", because the empty middle part is
    // skipped. The plain parts "src", "out" give "src_out".
    for (size_t i = 0; i < upstreamParts.size(); ++i) {
        if (upstreamParts[i].empty())
            continue;
        base += upstreamParts[i];
        if (upstreamIsMacro && i == 0)
            base += "::";
        else if (i + 1 < upstreamParts.size())
            base += "_";
    }
    return base;
}

void RenameAfterUpstream(DURVComponent& component) {
    if (DURV::GetState() & 1) {
        component.Report("This action is not allowed when Durvak is running.", DURVSeverity::Error,
                         0);
        return;
    }
    if (component.NbInputs() == 0) {
        component.Report("This action scans what is connected to this component's first input, "
                         "but this component does not seem to have any inputs.",
                         DURVSeverity::Error, 0);
        return;
    }
    // A leading '@' in a name marks a macro-component, both here and in the checks below.
    std::string const ownName = component.NameCopy().data;
    DURVOutput* upstream = component.Input(0)->ConnectedOutput();
    if (!upstream) {
        if (!ownName.empty() && ownName[0] == '@')
            component.Report("This action scans what is connected to this component's first "
                             "input. Please connect it in order to rename after upstream "
                             "component. Note however that you cannot rename after a "
                             "macro-component input.",
                             DURVSeverity::Error, 0);
        else
            component.Report("This action scans what is connected to this component's first "
                             "input. Please connect it in order to rename after upstream "
                             "component.",
                             DURVSeverity::Error, 0);
        return;
    }
    std::string upstreamName = DURVPrivate::NameCopy(upstream->Name()).data;
    // Dots become underscores before the split, so "src.out" is handled as "src_out".
    for (char& c : upstreamName) {
        if (c == '.')
            c = '_';
    }
    std::vector<std::string> const upstreamParts = SplitAtColons(upstreamName);
    std::vector<std::string> const ownParts = SplitAtColons(ownName);
    bool const ownIsMacro = !ownName.empty() && ownName[0] == '@';
    // A plain name holding a colon splits into more than one part, which marks a component inside
    // a macro-component instance, so the rename is refused.
    if (!ownIsMacro && ownParts.size() != 1) {
        component.Report("Renaming a component inside a Macro-Component *instance* is forbidden. "
                         "You may however rename a component in the Macro-Component *model*: "
                         "Right-click on the macro-component and select Edit Macro-Component.",
                         DURVSeverity::Error, 0);
        return;
    }
    // A different number of parts only gives a warning. The base is still built from the upstream
    // parts and the renaming goes on.
    if (upstreamParts.size() != ownParts.size())
        component.Report("Cannot access macro-component output name: renaming after native "
                         "component & output inside.",
                         DURVSeverity::Warning, 0);
    std::string const base =
        BaseName(upstreamParts, !upstreamName.empty() && upstreamName[0] == '@');
    // The loop tries up to 21 names: the base, then base_1 to base_20. The first name that neither
    // a component nor a core function holds is taken. For example, with "src_out" held by another
    // component and "src_out_1" free, the component becomes src_out_1.
    for (int k = 0; k <= NbNumberedCandidates; ++k) {
        std::string const candidate = k == 0 ? base : base + "_" + std::to_string(k);
        DURVComponent* holder = DURV::Component(candidate.c_str());
        if (!holder && !DURV::CoreFunction(candidate.c_str())) {
            try {
                // Whether the rename succeeds or throws, the action ends here. A failed rename is
                // reported, and no later candidate is tried.
                DURV::RenameComponent(ownName.c_str(), candidate.c_str());
            } catch (...) {
                std::string const text = "Unable to rename component after upstream component: "
                                         "suitable name found ('" +
                                         candidate + "') but renaming failed.";
                component.Report(text.c_str(), DURVSeverity::Error, 0);
            }
            return;
        }
        // Finding itself under a candidate means the component already carries a name from this
        // sequence. The action stops there rather than moving on to a higher number.
        if (holder == &component) {
            component.Report("Component is already named after its upstream component's output.",
                             DURVSeverity::Warning, 0);
            return;
        }
    }
    // This is reached only when every candidate is held by some other component or core function.
    component.Report("Could not find an available name for component. You may change the upstream "
                     "component name and try again.",
                     DURVSeverity::Error, 0);
}

} // namespace

void DURVComponent::CreateThread(DURVThreadFunction function) {
    // The block and started live in this stack frame. The call therefore waits on started before
    // it returns, after the new thread has been created.
    bool started = false;
    ComponentThreadBlock block{this, function, &started};
    if (!DURV::CreateThread(DURVPrivate::ComponentThread, &block)) {
        // Creation failed, so no thread will set started. The call reports the error and returns
        // without waiting.
        Error("Failed to create a component thread that runs a member function", 1, 0);
        return;
    }
    DURVPrivate::WaitUntilTaken(started);
}

DURVCouple<bool, unsigned long> DURVComponent::CreateThread(DURVThreadFreeFunction function,
                                                            void* argument) {
    bool found = false;
    // The presence of the Engine.version property is the support test. Passing found makes a
    // failed read clear the flag instead of throwing.
    DURV::GetStringProperty("Engine.version", &found);
    if (!found) {
        Error("This component needs to create a component thread that runs a non-member function. "
              "Your engine version does NOT support creating component threads that run "
              "non-member functions. Either update your engine to Durvak >= 4.7.0 or change this "
              "component's code to use DURVComponent::CreateThread(DURVThreadFunction) instead of "
              "DURVComponent::CreateThread(DURVThreadFreeFunction, void*)",
              1, 0);
        return DURVCouple<bool, unsigned long>(false, 0);
    }
    bool started = false;
    bool ok = false;
    unsigned long threadId = 0;
    // ok and threadId are handed through the block to the new thread. They are read only after the
    // wait on started, and 0 stays the id if nothing writes it.
    ComponentFreeThreadBlock block{nullptr, 1, &started, &ok, &threadId, this, function, argument};
    if (!DURV::CreateThread(DURVPrivate::ComponentThread, &block)) {
        Error("Failed to create a component thread that runs a non-member function", 1, 0);
        return DURVCouple<bool, unsigned long>(false, 0);
    }
    DURVPrivate::WaitUntilTaken(started);
    return DURVCouple<bool, unsigned long>(ok, threadId);
}

void DURVComponent::ActionRenameAfterUpstreamComponent(DURVModule* module, int) {
    static char const* const failure = "Internal error while renaming after upstream component.";
    // The cast fails when the module is not a component. That case, like any exception thrown by
    // the rename, is reported as the same internal error, so nothing propagates out of the action.
    DURVComponent* component = dynamic_cast<DURVComponent*>(module);
    if (!component) {
        DURV::ReportError(failure, 0);
        return;
    }
    try {
        RenameAfterUpstream(*component);
    } catch (...) {
        DURV::ReportError(failure, 0);
    }
}

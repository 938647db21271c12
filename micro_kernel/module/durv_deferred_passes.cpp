// The Dynamic passes left to the outermost level of package code on each thread.
#include "durv_deferred_passes.h"

#include <algorithm>
#include <utility>

#include "durv_component.h"
#include "durv_report.h"

namespace {

// The outermost level of the thread, which holds the passes; a plain pointer, as thread-local
// objects with destructors would keep the package from being unloaded.
thread_local DURVPrivate::DeferredPasses* outermost = nullptr;

void ReportFailedPass(DURVComponent& component) {
    DURVStackedString<40> text("Component ");
    text += component.NameCopy().data;
    text += ": a Dynamic pass asked for by a Set failed while another error passed on.";
    DURVPrivate::Report(text.data, DURVSeverity::Error, 1, true);
}

} // namespace

DURVPrivate::DeferredPasses::DeferredPasses() {
    if (outermost == nullptr)
        outermost = this;
}

DURVPrivate::DeferredPasses::~DeferredPasses() {
    if (outermost != this)
        return;
    outermost = nullptr;
    RunPasses(true);
}

void DURVPrivate::DeferredPasses::AskPass(DURVComponent& component) {
    std::vector<DURVComponent*>& passes = outermost->passes_;
    if (std::find(passes.begin(), passes.end(), &component) == passes.end())
        passes.push_back(&component);
}

void DURVPrivate::DeferredPasses::Finish() {
    if (outermost != this)
        return;
    outermost = nullptr;
    if (std::exception_ptr raised = RunPasses(false))
        std::rethrow_exception(raised);
}

std::exception_ptr DURVPrivate::DeferredPasses::RunPasses(bool unwinding) {
    std::exception_ptr first;
    for (DURVComponent* component : std::exchange(passes_, {})) {
        try {
            component->CallDynamic();
        } catch (...) {
            if (unwinding || first)
                ReportFailedPass(*component);
            else
                first = std::current_exception();
        }
    }
    return first;
}

// The Dynamic passes left to the outermost level of package code on each thread, and the table
// of those still pending, which a component's destructor empties of its own.
#include "durv_deferred_passes.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "durv_component.h"
#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_ranked_mutex.h"
#include "durv_report.h"

namespace {

// The passes that the outermost levels of every thread hold, each as its level and component,
// under a leaf lock held only to change or search the table. A level keeps a component's address
// only as a key: it calls the component only after it has taken the entry out, and the
// component's destructor takes out those still pending, so a component that the engine deletes
// between a Set and the end of the level around it is never called. Never destroyed: a thread may
// end its level while the process ends; empty, it holds nothing on the heap.
struct Pending {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the pending passes' table lock"};
    std::vector<std::pair<DURVPrivate::DeferredPasses const*, DURVComponent const*>> passes;
};

Pending& Table() {
    static DURVLasting<Pending> table;
    return *table;
}

// The outermost level of the thread, which holds the passes; a plain pointer, as thread-local
// objects with destructors would keep the package from being unloaded.
thread_local DURVPrivate::DeferredPasses* outermost = nullptr;

void ReportFailedPass(DURVComponent& component) {
    DURVStackedString<40> text("Component ");
    text += component.NameText();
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
    DeferredPasses const* const level = outermost;
    Pending& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto const entry = std::make_pair(level, static_cast<DURVComponent const*>(&component));
    if (std::find(table.passes.begin(), table.passes.end(), entry) == table.passes.end())
        table.passes.push_back(entry);
}

void DURVPrivate::DeferredPasses::Finish() {
    if (outermost != this)
        return;
    outermost = nullptr;
    if (std::exception_ptr raised = RunPasses(false))
        std::rethrow_exception(raised);
}

void DURVPrivate::DeferredPasses::Forget(DURVComponent const& component) {
    Pending& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto& passes = table.passes;
    passes.erase(std::remove_if(passes.begin(), passes.end(),
                                [&](auto const& entry) { return entry.second == &component; }),
                 passes.end());
    DURVGiveBackWhenEmpty(passes);
}

DURVComponent* DURVPrivate::DeferredPasses::TakeNext() {
    Pending& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto& passes = table.passes;
    auto const entry = std::find_if(passes.begin(), passes.end(),
                                    [this](auto const& pending) { return pending.first == this; });
    if (entry == passes.end()) {
        DURVGiveBackWhenEmpty(passes);
        return nullptr;
    }
    auto* const component = const_cast<DURVComponent*>(entry->second);
    passes.erase(entry);
    return component;
}

std::exception_ptr DURVPrivate::DeferredPasses::RunPasses(bool unwinding) {
    std::exception_ptr first;
    while (DURVComponent* component = TakeNext()) {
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

// The Dynamic passes deferred to the outermost level of each thread.
#include "durv_deferred_passes.h"

#include <algorithm>
#include <utility>

#include "durv_component.h"

namespace {

// The outermost level of the thread, which holds the passes; a plain pointer, as thread-local
// objects with destructors would keep the package from being unloaded.
thread_local DURVPrivate::DeferredPasses* outermost = nullptr;

} // namespace

DURVPrivate::DeferredPasses::DeferredPasses() {
    if (outermost == nullptr)
        outermost = this;
}

DURVPrivate::DeferredPasses::~DeferredPasses() {
    if (outermost == this)
        outermost = nullptr;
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
    std::vector<DURVComponent*> const passes = std::move(passes_);
    for (DURVComponent* component : passes)
        component->CallDynamic();
}

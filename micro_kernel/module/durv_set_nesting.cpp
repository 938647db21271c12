// The checked Sets of each thread and the passes left to the outermost one.
#include "durv_set_nesting.h"

#include <algorithm>
#include <utility>

#include "durv_component.h"

namespace {

// The outermost Set of the thread, which keeps the passes; a plain pointer, as thread-local
// objects with destructors would keep the package from being unloaded.
thread_local DURVPrivate::SetNesting* outermost = nullptr;

} // namespace

DURVPrivate::SetNesting::SetNesting() {
    if (outermost == nullptr)
        outermost = this;
}

DURVPrivate::SetNesting::~SetNesting() {
    if (outermost == this)
        outermost = nullptr;
}

void DURVPrivate::SetNesting::AskPass(DURVComponent& component) {
    std::vector<DURVComponent*>& passes = outermost->passes_;
    if (std::find(passes.begin(), passes.end(), &component) == passes.end())
        passes.push_back(&component);
}

void DURVPrivate::SetNesting::Finish() {
    if (outermost != this)
        return;
    outermost = nullptr;
    std::vector<DURVComponent*> const passes = std::move(passes_);
    for (DURVComponent* component : passes)
        component->CallDynamic();
}

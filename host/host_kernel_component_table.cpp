// HostKernel: the table of components by name, the engine's run state, and the thread-body slots,
// which hand over to the bodies HostComponents installs.
#include <string>

#include "durv_component.h"
#include "durv_wait_results.h"
#include "host_kernel.h"

namespace {

std::string Text(char const* text) {
    return text ? text : "";
}

} // namespace

void HostKernel::SetComponentThreadBodies(ThreadBody mainThread, ThreadBody componentThread) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    mainThreadBody_ = mainThread;
    componentThreadBody_ = componentThread;
}

void HostKernel::AddComponent(DURVComponent* component, char const* name) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    components_[Text(name)] = component;
}

void HostKernel::ForgetComponent(DURVComponent* component) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    for (auto it = components_.begin(); it != components_.end(); ++it) {
        if (it->second == component) {
            components_.erase(it);
            return;
        }
    }
}

void HostKernel::SetEngineState(int state) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    engineState_ = state;
}

int HostKernel::GetState() {
    std::lock_guard<std::mutex> lock(componentMutex_);
    return engineState_;
}

DURVComponent* HostKernel::Component(char const* name) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    auto it = components_.find(Text(name));
    return it == components_.end() ? nullptr : it->second;
}

void* HostKernel::CoreFunction(char const*) {
    return nullptr;
}

void HostKernel::RenameComponent(char const* currentName, char const* newName) {
    DURVComponent* component = nullptr;
    {
        std::lock_guard<std::mutex> lock(componentMutex_);
        auto it = components_.find(Text(currentName));
        if (it != components_.end() && !components_.count(Text(newName))) {
            component = it->second;
            components_.erase(it);
            components_[Text(newName)] = component;
        }
    }
    if (!component) {
        Report(
            ("Cannot rename component " + Text(currentName) + " to " + Text(newName) + ".").c_str(),
            DURVSeverity::Error, 0, false);
        throw DURVPrivate::ModuleError;
    }
    // The symbols and the component's names change as one step for the component's element
    // creations and removals, which register and unregister its names under the symbol-table
    // lock and its ioLock, taken in that order.
    std::lock_guard<HostSymbolLock> symbols(symbolMutex_);
    DURVMutexGuard elements(component->ioLock);
    RenameSymbols(Text(currentName), Text(newName));
    component->Rename(currentName, newName);
}

void HostKernel::RenameSymbols(std::string const& currentName, std::string const& newName) {
    std::lock_guard<HostSymbolLock> lock(symbolMutex_);
    std::string const prefix = currentName + ".";
    auto it = symbols_.lower_bound(prefix);
    while (it != symbols_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        std::string const renamed = newName + it->first.substr(currentName.size());
        symbols_[renamed] = std::move(it->second);
        it = symbols_.erase(it);
    }
}

HostKernel::ThreadBody HostKernel::Installed(ThreadBody const& body) const {
    std::lock_guard<std::mutex> lock(componentMutex_);
    return body;
}

void* HostKernel::ComponentMainThread(void* component) {
    ThreadBody const body = Installed(mainThreadBody_);
    return body ? body(component) : HostUnservedKernel::ComponentMainThread(component);
}

void* HostKernel::ComponentThread(void* block) {
    ThreadBody const body = Installed(componentThreadBody_);
    return body ? body(block) : HostUnservedKernel::ComponentThread(block);
}

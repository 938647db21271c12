// HostKernel: the table of components by name, their renaming and deletion, the engine's run
// state, and the thread-body slots, which hand over to the bodies HostComponents installs.
#include <algorithm>
#include <string>
#include <thread>

#include "durv_component.h"
#include "durv_wait_results.h"
#include "host_kernel.h"

namespace {

// A null name becomes the empty string, so null and "" name the same table entry.
std::string Text(char const* text) {
    return text ? text : "";
}

bool Contains(std::vector<DURVComponent*> const& components, DURVComponent* component) {
    return std::find(components.begin(), components.end(), component) != components.end();
}

// Erases only the first match, and the component must be present: each caller erases an entry it
// pushed earlier. Two deletions of one component push it twice, and each removes one.
void EraseOne(std::vector<DURVComponent*>& components, DURVComponent* component) {
    components.erase(std::find(components.begin(), components.end(), component));
}

} // namespace

// The bodies change under componentMutex_, which Installed also takes, so a thread that is
// starting never copies a body while it is being replaced.
void HostKernel::SetComponentThreadBodies(ThreadBody mainThread, ThreadBody componentThread) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    mainThreadBody_ = mainThread;
    componentThreadBody_ = componentThread;
}

void HostKernel::AddComponent(DURVComponent* component, char const* name) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    // An existing entry under the same name is replaced without notice.
    components_[Text(name)] = component;
}

void HostKernel::ForgetComponent(DURVComponent* component) {
    std::lock_guard<std::mutex> lock(componentMutex_);
    ForgetLocked(component);
}

// The caller must hold componentMutex_. The table is keyed by name, so finding the component takes
// a linear scan, and only its first entry is removed.
void HostKernel::ForgetLocked(DURVComponent* component) {
    for (auto it = components_.begin(); it != components_.end(); ++it) {
        if (it->second == component) {
            components_.erase(it);
            return;
        }
    }
}

void HostKernel::SetComponentDeletion(ComponentDeletion deletion) {
    componentDeletion_.store(deletion);
}

// The steps run in order. The component is marked as deleting so that RenameComponent refuses it,
// running renames are waited out, the symbol lock is taken if that mode is set, and the table
// entries are dropped. The object is destroyed last.
void HostKernel::DeleteComponent(DURVComponent* component) {
    {
        // No rename begins on the component from here on, and those under way end first. No
        // lock is held meanwhile: a rename may need the symbol-table lock.
        std::unique_lock<std::mutex> lock(componentMutex_);
        deleting_.push_back(component);
        // While it waits, the wait releases componentMutex_, and EndRename's notify_all wakes it
        // to check again.
        renameEnded_.wait(lock, [&] { return !Contains(renaming_, component); });
    }
    std::unique_lock<HostSymbolLock> symbols(symbolLock_, std::defer_lock);
    if (componentDeletion_.load() == ComponentDeletion::UnderSymbolLock) {
        symbols.lock();
        // The deleting thread's id stays recorded until just before the deferred lock is released
        // when the function returns.
        symbolLockDeleter_.store(std::this_thread::get_id());
    }
    {
        std::lock_guard<std::mutex> lock(componentMutex_);
        ForgetLocked(component);
        EraseOne(deleting_, component);
    }
    // The delete runs with componentMutex_ free, so a call from the destructor that takes it
    // cannot deadlock on this thread.
    delete component;
    symbolLockDeleter_.store(std::thread::id());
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

// Returns null for every name.
void* HostKernel::CoreFunction(char const*) {
    return nullptr;
}

void HostKernel::RenameComponent(char const* currentName, char const* newName) {
    DURVComponent* component = nullptr;
    {
        std::lock_guard<std::mutex> lock(componentMutex_);
        auto it = components_.find(Text(currentName));
        // A rename fails when the old name is absent, the component is being deleted, or the new
        // name is taken. Renaming "a" to "a" therefore fails.
        if (it != components_.end() && !Contains(deleting_, it->second) &&
            !components_.count(Text(newName))) {
            component = it->second;
            components_.erase(it);
            components_[Text(newName)] = component;
            // The component stays in renaming_ until EndRename, and DeleteComponent blocks for
            // that long.
            renaming_.push_back(component);
        }
    }
    if (!component) {
        Report(
            ("Cannot rename component " + Text(currentName) + " to " + Text(newName) + ".").c_str(),
            DURVSeverity::Error, 0, false);
        throw DURVPrivate::ModuleError;
    }
    try {
        // The component's Rename takes its ioLock, under which its creations and removals call
        // the table: it runs with the symbol-table lock free. The symbols move before it, and
        // those that a creation registered under the old name meanwhile move after it.
        {
            std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
            RenameSymbols(Text(currentName), Text(newName));
        }
        component->Rename(currentName, newName);
        std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
        RenameSymbols(Text(currentName), Text(newName));
    } catch (...) {
        // EndRename runs on every exit. Without it, a DeleteComponent of this component would wait
        // forever.
        EndRename(component);
        throw;
    }
    EndRename(component);
}

void HostKernel::EndRename(DURVComponent* component) {
    {
        std::lock_guard<std::mutex> lock(componentMutex_);
        EraseOne(renaming_, component);
    }
    renameEnded_.notify_all();
}

// For example, renaming "a" to "b" uses the prefix "a.", so "a.x" becomes "b" + ".x" = "b.x" while
// "ab.x" is left alone. The prefix range is contiguous in the ordered map from lower_bound, and an
// existing "b.x" is overwritten.
void HostKernel::RenameSymbols(std::string const& currentName, std::string const& newName) {
    std::lock_guard<std::mutex> lock(symbolsMutex_);
    std::string const prefix = currentName + ".";
    auto it = symbols_.lower_bound(prefix);
    while (it != symbols_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        std::string const renamed = newName + it->first.substr(currentName.size());
        symbols_[renamed] = std::move(it->second);
        it = symbols_.erase(it);
    }
}

// Copies the body under componentMutex_, so the copy never races SetComponentThreadBodies.
HostKernel::ThreadBody HostKernel::Installed(ThreadBody const& body) const {
    std::lock_guard<std::mutex> lock(componentMutex_);
    return body;
}

void* HostKernel::ComponentMainThread(void* component) {
    ThreadBody const body = Installed(mainThreadBody_);
    // An empty body falls back to the base kernel's unserved slot.
    return body ? body(component) : HostUnservedKernel::ComponentMainThread(component);
}

void* HostKernel::ComponentThread(void* block) {
    ThreadBody const body = Installed(componentThreadBody_);
    return body ? body(block) : HostUnservedKernel::ComponentThread(block);
}

// The component side of the stand-in engine: thread bodies, creation and destruction.
#include "host_components.h"

#include <exception>
#include <string>

#include "durv_component.h"
#include "durv_report.h"
#include "durv_thread.h"
#include "durv_wait_results.h"
#include "host_element_name.h"
#include "host_kernel.h"
#include "host_package.h"
#include "host_thread.h"

namespace {

// Lists the calling thread in the module's thread list and counts its life, for the scope.
// The life is lost last: once it is gone the module may be freed (the main body waits for the
// other lives before it marks the component dead).
class ThreadEnlistment {
public:
    explicit ThreadEnlistment(DURVModule& module) : module_(module) {
        {
            DURVMutexGuard guard(module_.ioLock);
            item_ = module_.threads.Append(&thread_);
        }
        module_.OneMoreLife();
    }
    ~ThreadEnlistment() {
        {
            DURVMutexGuard guard(module_.ioLock);
            module_.threads.Remove(item_);
        }
        module_.LoseOneLife();
    }
    ThreadEnlistment(ThreadEnlistment const&) = delete;
    ThreadEnlistment& operator=(ThreadEnlistment const&) = delete;

private:
    DURVModule& module_;
    HostThread thread_;
    DURVListItem<DURVThread*>* item_;
};

// Runs one piece of component code; what it raises is reported (ModuleError and ModuleDeath
// have been dealt with by the SDK) and never leaves the thread. True when it returned normally.
template <typename Code> bool RunGuarded(DURVComponent& component, char const* what, Code code) {
    std::string failure;
    try {
        code();
        return true;
    } catch (int value) {
        if (value == DURVPrivate::ModuleError || value == DURVPrivate::ModuleDeath)
            return false;
        failure = "unhandled integer exception " + std::to_string(value);
    } catch (std::exception const& e) {
        failure = std::string("unhandled std::exception (") + e.what() + ")";
    } catch (char const* text) {
        failure = std::string("unhandled string (") + (text ? text : "") + ")";
    } catch (...) {
        failure = "unhandled exception";
    }
    std::string const text =
        "Component " + HostModuleName(component) + ": " + failure + " thrown from " + what + ".";
    DURVPrivate::Report(text.c_str(), DURVSeverity::Error, 0, true);
    component.SetErrorState(true);
    return false;
}

void* MainThreadBody(void* argument) {
    DURVComponent& component = *static_cast<DURVComponent*>(argument);
    {
        ThreadEnlistment enlistment(component);
        if (RunGuarded(component, "Birth()", [&] { component.Birth(); })) {
            component.birthEvent.Set();
            RunGuarded(component, "Core()", [&] {
                // A shutdown that gave up waiting clears the dying bit but leaves the kill
                // request set: the life ends either way.
                while (!component.IsDying() && component.killEvent.Wait(0) != 0) {
                    component.PerformanceMonitoring();
                    component.Core();
                }
            });
        }
        // However the life ended, the component is dying now: its other threads wake.
        component.Die();
    }
    RunGuarded(component, "Banzai()", [&] { component.Banzai(); });
    component.Wait4Death();
    component.CallDeath();
    if (!RunGuarded(component, "its death", [&] { component.Die4Good(); }))
        component.SetDeadState(true);
    return nullptr;
}

void* ComponentThreadBody(void* argument) {
    if (*static_cast<void**>(argument)) {
        ComponentThreadBlock const block = *static_cast<ComponentThreadBlock*>(argument);
        DURVComponent& component = *block.component;
        ThreadEnlistment enlistment(component);
        __atomic_store_n(block.started, true, __ATOMIC_RELEASE);
        RunGuarded(component, "a component thread", [&] { (component.*block.memberFunction)(); });
        return nullptr;
    }
    ComponentFreeThreadBlock const block = *static_cast<ComponentFreeThreadBlock*>(argument);
    DURVComponent& component = *block.component;
    ThreadEnlistment enlistment(component);
    *block.ok = true;
    *block.threadId = DURV::GetCurrentThreadId();
    __atomic_store_n(block.started, true, __ATOMIC_RELEASE);
    RunGuarded(component, "a component thread", [&] { block.function(block.argument); });
    return nullptr;
}

std::string Text(char const* text) {
    return text ? text : "";
}

} // namespace

void HostComponents::Serve(HostKernel& host) {
    host.SetComponentThreadBodies(MainThreadBody, ComponentThreadBody);
}

DURVComponent* HostComponents::Instantiate(HostKernel& host, DURVComponentDefinition& definition,
                                           char const* instanceName) {
    std::string const name = Text(instanceName);
    if (!HostPackage::CountElements(definition)) {
        host.Report(("Component " + name + ": a table of model " + Text(definition.modelName) +
                     " has no end.")
                        .c_str(),
                    DURVSeverity::Error, 0, false);
        return nullptr;
    }
    DURVComponent* component = nullptr;
    try {
        component = definition.factory(instanceName, definition);
    } catch (...) {
        host.Report(("Component " + name + " of model " + Text(definition.modelName) +
                     " could not be created.")
                        .c_str(),
                    DURVSeverity::Error, 0, false);
        return nullptr;
    }
    if (component)
        host.AddComponent(component, instanceName);
    return component;
}

bool HostComponents::Destroy(HostKernel& host, DURVComponent* component) {
    if (!component->IsDead())
        component->Shutdown();
    if (!component->IsDead()) {
        host.Report(
            ("Component " + HostModuleName(*component) + " is still alive: it is not destroyed.")
                .c_str(),
            DURVSeverity::Error, 0, false);
        return false;
    }
    host.DeleteComponent(component);
    return true;
}

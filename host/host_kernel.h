// The stand-in engine's kernel interface, for unit tests and the command-line runner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "durv_kernel_interface.h"
#include "host_clock.h"
#include "host_connections.h"
#include "host_event_service.h"
#include "host_symbol_lock.h"

// A kernel interface that serves no slot: each reports "<Operation> (slot N) is not supported by
// this host" through the Report slot (severity 2, level 0, not internal; a placeholder calls
// itself "reserved slot") and returns false, 0 or null. HostKernel overrides what it serves.
// \context Thread-safe as far as the Report override is.
class HostUnservedKernel : public DURVKernelInterface {
public:
#define DURV_KERNEL_SLOT(slot, name, result, parameters) result name parameters override;
#include "durv_kernel_slots.def"

protected:
    ~HostUnservedKernel() = default;
    // Reports that the operation in the slot is not served by this host.
    void Unserved(char const* operation, int slot);
};

// HostKernel implements DURVKernelInterface the way the package expects of its engine, as far as
// the package's own tests and the runner need it. Every slot it does not serve reports
// "<Operation> (slot N) is not supported by this host" (severity 2, level 0, not internal) and
// returns false, 0 or null.
//
// Use in a test (link durv_host):
//     HostKernel host;
//     host.Install();                  // DURVPrivate::kernel = &host, undone by the destructor
//     DURV::ReportError("boom", 1);
//     EXPECT_EQ(host.Reports().back().text, "boom");
//
// Served: reports (kept in an in-memory log and echoed to stderr), CheckLevel, the accurate
// clock, engine time and the time monitor, the event service, engine-wide properties, the symbol
// table (FindSymbol, UnregisterSymbol, LockSymbols/UnlockSymbols, Property), structure-change
// brackets, component state publication, the module-thread body, Exit and Release.
//
// The symbol table: every change of it (a registration, an unregistration, the move of a renamed
// component's symbols) takes the symbol-table lock for the change, so that it waits for a read by
// name that holds it (LockSymbols, lookup, the owner's read, UnlockSymbols). The lookups
// (FindSymbol, Property, Component) take no part of it: made under LockSymbols, they never take
// it again, so a plain lock serves such a read. Of its own, the host holds it around nothing else
// but a component's rename (its symbols and the component's Rename, as one change) and, as
// chosen, a component's deletion (SetComponentDeletion).
//
// \context The report log, the symbol table and the property tables are thread-safe; the setters
// are meant for a test's own thread before the code under test runs.
class HostKernel : public HostUnservedKernel {
public:
    // One report as the package sent it.
    struct ReportEntry {
        std::string text;
        int severity;
        int level;
        bool internal;
    };

    // Engine-wide properties at their defaults: "Engine.shutdownTimeout" 10000000,
    // "Engine.sequentialStart" false, "Engine.version" "4.10".
    // clockMode: Real follows the monotonic clock; Manual lets a test move accurate time.
    // symbolLock: whether the thread that holds the symbol-table lock may take it again
    // (Recursive) or not (Plain), as engines may differ there.
    explicit HostKernel(HostClock::Mode clockMode = HostClock::Mode::Real,
                        HostSymbolLock::Kind symbolLock = HostSymbolLock::Kind::Recursive);
    // Uninstalls the kernel when it is still DURVPrivate::kernel.
    virtual ~HostKernel();
    HostKernel(HostKernel const&) = delete;
    HostKernel& operator=(HostKernel const&) = delete;

    // Makes this kernel the SDK's DURVPrivate::kernel (of the SDK linked with the host).
    void Install();

    // Report log, oldest first.
    std::vector<ReportEntry> Reports() const;
    void ClearReports();
    // Copies each report of leastSeverity (a DURVSeverity) or graver to stderr with its
    // severity (every report by default).
    void SetEcho(bool echo, int leastSeverity = 0);

    // Value of CheckLevel() (0 by default).
    void SetCheckLevel(int level);

    // Engine-wide properties, read by GetBoolProperty, GetIntegerProperty and GetFloatProperty
    // (a read of another type finds nothing) and, for texts, by EngineText.
    void SetBoolProperty(std::string const& name, bool value);
    void SetIntegerProperty(std::string const& name, long value);
    void SetFloatProperty(std::string const& name, double value);
    void SetTextProperty(std::string const& name, std::string const& value);
    void RemoveProperty(std::string const& name);
    // A text property; false when absent or not a text.
    bool EngineText(std::string const& name, std::string* value) const;

    // Adds a symbol by full name (false when the name is taken), without the symbol-table lock.
    // `property` is what Property() gives for the name; null for symbols that are not properties.
    bool AddSymbol(std::string const& fullName, DURVModule* owner,
                   DURVProperty* property = nullptr);
    bool HasSymbol(std::string const& fullName) const;
    // Net count of LockSymbols over UnlockSymbols calls.
    int SymbolLockDepth() const;

    // Depth of the open structure-change brackets and the activity texts opened so far.
    int StructureChangeDepth() const;
    std::vector<std::string> StructureChanges() const;
    // Last flags published with SignalComponentState; -1 when none.
    int ComponentState(std::string const& moduleName) const;
    int ExitCalls() const;
    // The element calls of the package in order, one text each: "BeginStructureChange
    // <activity>", "EndStructureChange", "UnregisterSymbol <name>", "Detach <output> <input>",
    // "SignalInputRemoval <name>", "SignalOutputRemoval <name>" and "SignalNewModuleOutput <full
    // name> <module> <second name> <index>".
    std::vector<std::string> ElementCalls() const;
    // Forgets the element calls, and the activity texts of the structure changes with them.
    void ClearElementCalls();
    int ReleaseCalls() const;

    // Served slots.
    void BeginStructureChange(char const* activity) override;
    void EndStructureChange() override;
    EngineSymbolRecord* FindSymbol(char const* fullName) override;
    void UnregisterSymbol(char const* fullName) override;
    // Add the element under its full name (false when taken), under the symbol-table lock; a
    // property's symbol is owned by its owner module and found by Property(), an action's has no
    // owner.
    bool RegisterProperty(DURVProperty* property) override;
    bool RegisterAction(DURVAction* action) override;
    void LockSymbols() override;
    void UnlockSymbols() override;
    void SignalComponentState(char const* moduleName, int flags) override;
    DURVProperty* Property(char const* fullName) override;
    void Exit() override;
    void Report(char const* text, int severity, int level, bool internal) override;
    int CheckLevel() override;
    bool GetBoolProperty(char const* name, bool* found) override;
    long GetIntegerProperty(char const* name, bool* found) override;
    double GetFloatProperty(char const* name, bool* found) override;
    void Release() override;

    // Components (host_kernel_component_table.cpp): the engine's table of components by name, its
    // run state and the slots of the component thread bodies. The bodies and the creation of
    // components live in the durv_host_components library (host_components.h), which links the
    // component code; HostComponents::Serve installs them here. Without them slots 74 and 76 report
    // that they are not served.
    using ThreadBody = void* (*)(void*);
    void SetComponentThreadBodies(ThreadBody mainThread, ThreadBody componentThread);
    // Lists the component under its name (a component of the same name is forgotten).
    void AddComponent(DURVComponent* component, char const* name);
    // Takes the component out of the table, when it is there.
    void ForgetComponent(DURVComponent* component);
    // Whether the engine holds its symbol-table lock while it deletes a component: engines may
    // differ there. UnderSymbolLock by default.
    enum class ComponentDeletion { UnderSymbolLock, WithoutLock };
    void SetComponentDeletion(ComponentDeletion deletion);
    // Deletes the component, holding the symbol-table lock as SetComponentDeletion chose (the
    // unregistrations of its destructor then do not take it again), and takes it out of the table
    // just before. A rename of the component (RenameComponent) and its deletion never overlap: no
    // rename begins once the deletion has, and the deletion waits, with no lock held, for those
    // under way. The caller has seen the component's dead bit set.
    void DeleteComponent(DURVComponent* component);
    // Bit 0: the diagram runs (GetState).
    void SetEngineState(int state);
    // Served slots: the component of that name or null; no core functions; renaming refuses an
    // unknown component, one under deletion or a taken name by reporting and raising ModuleError
    // (-5); else, under the symbol-table lock, it moves the component's symbols to the new name
    // and calls the component's Rename.
    void RenameComponent(char const* currentName, char const* newName) override;
    void* CoreFunction(char const* name) override;
    DURVComponent* Component(char const* name) override;
    int GetState() override;
    void* ComponentMainThread(void* component) override;
    void* ComponentThread(void* block) override;

    // The module-thread body (host_module_thread.cpp): copies the start block, lists the thread
    // in the module's threads and counts it as a life, sets the block's `started` flag, runs the
    // module's function, then undoes the listing and the life.
    void* ModuleThread(void* block) override;

    // Engine time and events (host_kernel_time.cpp): served by the clock and the event service.
    HostClock& Clock() { return clock_; }
    HostEventService& Events() { return events_; }
    bool IsPaused() override;
    int TimeSpeed() override;
    int TimeState() override;
    long GetSystemAccurateTiming() override;
    int GetAbsoluteTimeSpeed() override;
    void SetAbsoluteTimeSpeed(int speed, int clockId) override;
    void SetCurrentTime(long time) override;
    long CurrentTime(bool first, bool second) override;
    void SetTimeSpeed(int speed) override;
    DURVCondition* TimeStateCondition() override;
    // The time monitor is taken and given back by two separate calls.
    void LockTimeMonitor() DURV_ACQUIRE(clock_.Monitor()) override;
    void ReleaseTimeMonitor() DURV_RELEASE(clock_.Monitor()) override;
    EngineEventService* GetEventService() override;

    // Elements (host_kernel_elements.cpp): inputs and outputs join the symbol table owned by
    // their module; the notices are logged.
    bool RegisterInput(DURVInput* input) override;
    bool RegisterOutput(DURVOutput* output) override;
    void SignalNewModuleOutput(char const* fullName, char const* moduleName,
                               char const* fullNameAgain, int index) override;
    void SignalInputRemoval(char const* fullName) override;
    void SignalOutputRemoval(char const* fullName) override;
    // Accepted without effect: the elements are registered already.
    void SignalNewComponentOutput(char const* fullName, char const* componentName,
                                  char const* shortName, int index) override;
    void SignalNewComponentInput(char const* fullName, char const* componentName,
                                 char const* shortName, int index) override;
    // Connections (host_kernel_connections.cpp): Attach and Detach of package objects through
    // Connections(), and the overflow counter, which also counts in the output.
    HostConnections& Connections() { return connections_; }
    bool Attach(DURVOutput& output, DURVInput& input) override;
    // Attach by names stays the unserved slot.
    using HostUnservedKernel::Attach;
    void Detach(DURVOutput& output, DURVInput& input) override;
    void SignalFifoOverflow(void* output) override;
    // FIFO overflows signalled so far, all outputs together.
    int GetNbFifoOverflows() override;

private:
    struct EngineProperty {
        enum Kind { Bool, Integer, Float, Text } kind;
        bool boolValue;
        long integerValue;
        double floatValue;
        std::string text;
    };
    struct Symbol {
        EngineSymbolRecord record;
        DURVProperty* property;
    };

    // The symbol-table lock for a change of the table: taken, unless the calling thread holds it
    // already for the host's own deletion of a component.
    std::unique_lock<HostSymbolLock> LockForSymbolChange();
    // Takes the component out of the table, under componentMutex_.
    void ForgetLocked(DURVComponent* component);
    // Ends a rename's entry in renaming_ and wakes a deletion that waits for it.
    void EndRename(DURVComponent* component);
    // Moves every symbol "currentName.rest" to "newName.rest", as a component rename does, under
    // the symbol-table lock.
    void RenameSymbols(std::string const& currentName, std::string const& newName);
    EngineProperty const* FindProperty(char const* name, EngineProperty::Kind kind,
                                       bool* found) const;

    // Guards reports_, echo_ and echoLeastSeverity_.
    mutable std::mutex reportMutex_;
    std::vector<ReportEntry> reports_;
    bool echo_ = true;
    int echoLeastSeverity_ = 0;

    std::atomic<int> checkLevel_{0};

    // Guards properties_.
    mutable std::mutex propertyMutex_;
    std::map<std::string, EngineProperty> properties_;

    // The engine's symbol-table lock (LockSymbols/UnlockSymbols).
    HostSymbolLock symbolLock_;
    std::atomic<int> symbolLockDepth_{0};
    // The thread that holds symbolLock_ for DeleteComponent, none otherwise.
    std::atomic<std::thread::id> symbolLockDeleter_{};
    // Guards symbols_: held for a look at the table or a change of it, never across a call out.
    mutable std::mutex symbolsMutex_;
    std::map<std::string, std::unique_ptr<Symbol>> symbols_;

    // Guards the structure brackets, component states and exit counters.
    mutable std::mutex stateMutex_;
    int structureDepth_ = 0;
    std::vector<std::string> structureChanges_;
    std::map<std::string, int> componentStates_;
    int exitCalls_ = 0;
    int releaseCalls_ = 0;
    std::vector<std::string> elementCalls_;

    // Appends to elementCalls_.
    void LogElementCall(std::string call);

    // Overflow signals of every FIFO; counted with the FIFO's mutex held, so nothing else.
    std::atomic<int> fifoOverflows_{0};
    HostConnections connections_;

    std::atomic<ComponentDeletion> componentDeletion_{ComponentDeletion::UnderSymbolLock};
    // Guards components_, renaming_, deleting_, engineState_ and the thread bodies.
    mutable std::mutex componentMutex_;
    std::map<std::string, DURVComponent*> components_;
    // The components that renames are under way on (one entry per rename) and those under
    // deletion; renameEnded_ is signalled as a rename ends.
    std::vector<DURVComponent*> renaming_;
    std::vector<DURVComponent*> deleting_;
    std::condition_variable renameEnded_;
    int engineState_ = 0;
    ThreadBody mainThreadBody_ = nullptr;
    ThreadBody componentThreadBody_ = nullptr;
    // One of the two bodies, read under componentMutex_; null until installed.
    ThreadBody Installed(ThreadBody const& body) const;

    // Engine time and events; the service reads the clock, so the clock comes first.
    HostClock clock_;
    HostEventService events_{clock_};
};

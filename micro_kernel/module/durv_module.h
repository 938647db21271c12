// Chief header of the module: the base class of every element owner of a diagram, with its
// inputs, outputs, properties and actions, locks, state flags, waits, reads, writes and
// performance figures.
#pragma once

#include <atomic>
#include <cstdint>

#include "durv_action.h"
#include "durv_array.h"
#include "durv_definitions.h"
#include "durv_engine_thread.h"
#include "durv_event.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_layout.h"
#include "durv_list.h"
#include "durv_module_registry.h"
#include "durv_mutex.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_property_value.h"
#include "durv_severity.h"
#include "durv_string.h"
#include "durv_wait_results.h"

class DURVComponent;
class DURVModule;

// A member function that runs on a module thread.
using DURVThreadFunction = void (DURVModule::*)();

// The start block of a module thread, built on the creator's stack and read by the engine's
// module-thread body, which sets *started once it has taken a copy.
struct ModuleThreadBlock {
    DURVModule* module;
    DURVThreadFunction function;
    bool* started;
};

// What every module of a diagram is: it owns four ordered lists of elements, finds them by name,
// creates and removes them (registering their full names with the engine), checks and stores
// property values, reads its inputs and writes its outputs, waits in engine time, runs threads
// and keeps performance figures. The engine runs its own build of this class on the package's
// objects, so the virtual operations keep their slots and the fields their order and widths.
// Lock order: durv_lock_order.h.
class DURVModule : public DURVModuleBase {
public:
    // The code given to Error; the SDK's own errors give 0.
    using ErrorCode = int32_t;

    // The bits of the state flags word.
    static constexpr int32_t DeadFlag = 0x1;
    static constexpr int32_t DyingFlag = 0x2;
    static constexpr int32_t StartedFlag = 0x4;
    static constexpr int32_t ErrorFlag = 0x8;
    static constexpr int32_t AutoStartFlag = 0x10;

    // Standard properties of every module ("processor" and the performance figures) and of
    // every input and output (the per-element properties take the element's short name and a
    // dot in front of the definition's name).
    static DURVPropertyDefinition CPULoadPropertyDefinition;
    static DURVPropertyDefinition ContextSwitchesPropertyDefinition;
    static DURVPropertyDefinition MaxPeriodPropertyDefinition;
    static DURVPropertyDefinition MinPeriodPropertyDefinition;
    static DURVPropertyDefinition AveragePeriodPropertyDefinition;
    static DURVPropertyDefinition NbPeriodsPropertyDefinition;
    static DURVPropertyDefinition CounterPropertyDefinition;
    static DURVPropertyDefinition ProcessorPropertyDefinition;
    static DURVPropertyDefinition ReaderTypePropertyDefinition;
    static DURVPropertyDefinition IOSubsamplingPropertyDefinition;
    static DURVPropertyDefinition FifoSizePropertyDefinition;
    static DURVPropertyDefinition PeriodicPropertyDefinition;

    // Creates "processor" and the performance properties on request; state: started.
    DURVModule(const char* moduleName, bool performanceMonitoring, bool processorProperty);
    // Unregisters every registered name, then deletes the actions, inputs, outputs and
    // properties.
    ~DURVModule() override;

    // ---- Virtual operations, in their slot order (after the destructor pair) ----

    // Renames the module, its elements and its registered names (under ioLock); no engine call.
    void Rename(char const* oldName, char const* newName) override;
    // "module".
    virtual const char* Kind() const;
    // One cycle of a sequential module for a sample on input; nothing in a plain module.
    virtual void SequentialCore(DURVInput* input);
    // Records the error, sets the error flag, publishes the state, reports the text with the
    // module prefix (DURVSeverity::Error) and throws ModuleError.
    virtual void Error(const char* text, int level, ErrorCode code);
    // Reports "<kind> <name>: <text>" to the engine; severity is a DURVSeverity.
    virtual void Report(const char* text, int severity, int level);
    // One measurement of the processing period; called once per cycle.
    virtual void PerformanceMonitoring();
    // Typed reads: a kind the read does not accept is an Error; the get-callback runs after
    // the value is copied, under valueLock (except for bool).
    virtual void Get(DURVProperty& property, bool& value);
    virtual void Get(DURVProperty& property, long& value);
    virtual void Get(DURVProperty& property, double& value);
    virtual void Get(DURVProperty& property, DURVStackedString<40>& value);
    virtual void Get(DURVProperty& property, DURVEnumStruct& value);
    // Typed writes: refused (Error) after start when not changeable while running, when read
    // only, not mutable or of a kind the write does not accept; else stored under valueLock,
    // mustBeSet cleared, set-callback run, changed flag and event set.
    virtual void Set(DURVProperty& property, bool value);
    virtual void Set(DURVProperty& property, long value);
    virtual void Set(DURVProperty& property, double value);
    virtual void Set(DURVProperty& property, DURVStackedString<40> const& value);
    virtual void Set(DURVProperty& property, DURVEnumStruct const& value);

    // ---- Typed property access (not virtual) ----

    // The enumeration's values from its text form, then the selection, not range tested.
    void Set(DURVProperty& property, DURVStackedString<40> const& list, int selected);
    void Set(DURVProperty& property, char const* text) {
        Set(property, DURVStackedString<40>(text));
    }
    void Get(DURVProperty& property, int& value) {
        long wide = 0;
        Get(property, wide);
        value = static_cast<int>(wide);
    }
    void Get(DURVProperty& property, DURVArray<DURVStackedString<40>>& values, int& selected) {
        DURVEnumStruct enumeration;
        Get(property, enumeration);
        values = *enumeration.values;
        selected = enumeration.selected;
    }
    // Stores without the start, read-only, mutable and path tests and without callbacks.
    void DirectSet(DURVProperty& property, bool value);
    void DirectSet(DURVProperty& property, long value);
    void DirectSet(DURVProperty& property, double value);
    void DirectSet(DURVProperty& property, DURVEnumStruct const& value);
    void DirectSet(DURVProperty& property, DURVStackedString<40> const& list, int selected);
    void DirectSet(DURVProperty& property, DURVStackedString<40> const& value);
    void DirectSet(DURVProperty& property, int value) {
        DirectSet(property, static_cast<long>(value));
    }
    // Reads under module's ioLock then valueLock; false (nothing read or reported) for a kind
    // the form does not accept.
    static bool Get(DURVModule& module, DURVProperty& property, bool& value);
    static bool Get(DURVModule& module, DURVProperty& property, long& value);
    static bool Get(DURVModule& module, DURVProperty& property, double& value);
    static bool Get(DURVModule& module, DURVProperty& property, DURVStackedString<40>& value);
    static bool Get(DURVModule& module, DURVProperty& property, DURVEnumStruct& value);

    // ---- Callbacks of the standard properties ----

    static void SetProcessorProperty(DURVProperty& property);
    static void GetPerfMonProperties(DURVProperty& property, void* value);
    static void SetInputSubsamplingProperty(DURVProperty& property);
    static void SetInputReaderTypeProperty(DURVProperty& property);
    static void SetOutputSubsamplingProperty(DURVProperty& property);
    static void SetOutputFifoSizeProperty(DURVProperty& property);
    static void SetOutputPeriodicProperty(DURVProperty& property);

    // ---- Element lookup (unknown names and indexes are reported and throw ModuleError) ----

    DURVInput* Input(const char* elementName);
    DURVOutput* Output(const char* elementName);
    DURVProperty* Property(const char* elementName);
    DURVAction* Action(const char* elementName);
    DURVInput* Input(int i);
    DURVOutput* Output(int i);
    DURVProperty* Property(int i);
    DURVAction* Action(int i);
    // Presence before the list's re-declaration cursor; never reports.
    bool HasInput(const char* elementName);
    bool HasOutput(const char* elementName);
    bool HasProperty(const char* elementName);
    bool HasAction(const char* elementName);
    // Counts read without ioLock, for callers whose lists cannot change meanwhile: the module's
    // own threads while it runs (the started bit keeps a component's Dynamic pass out) and
    // actions while the engine is stopped. They never walk a list.
    int NbInputs() const DURV_NO_THREAD_SAFETY_ANALYSIS { return inputs.count; }
    int NbOutputs() const DURV_NO_THREAD_SAFETY_ANALYSIS { return outputs.count; }
    int NbProperties() const DURV_NO_THREAD_SAFETY_ANALYSIS { return properties.count; }
    int NbActions() const DURV_NO_THREAD_SAFETY_ANALYSIS { return actions.count; }

    // ---- Dynamic creation (name null: the definition's name) ----

    // A module's inputs get ".subsampling" and, for a known reader type, ".readerType"; its
    // outputs may have dots and colons in their names, get ".subsampling", ".fifosize" and
    // ".periodic" and their buffer at once. A refused name or registration is an Error.

    DURVInput* NewInput(DURVInputDefinition const& definition, char const* elementName);
    DURVOutput* NewOutput(DURVOutputDefinition const& definition, char const* elementName);
    DURVProperty* NewProperty(DURVPropertyDefinition const& definition, char const* elementName);
    DURVAction* NewAction(DURVActionDefinition const& definition, char const* elementName);
    // A property of an input or output, placed at the front of the property list; a name
    // beginning with a backslash is taken as the full name. The caller holds ioLock.
    DURVProperty* NewSpecialProperty(DURVPropertyDefinition const& definition,
                                     char const* elementName) DURV_REQUIRES(ioLock);
    // Placement at the re-declaration cursor: the kept element of that full name and definition
    // entry, or a new one placed in the list (created true). The caller holds ioLock.
    DURVInput* NewInputX(DURVStackedString<40> const& fullName, char const* definitionName,
                         bool& created, int& index) DURV_REQUIRES(ioLock);
    DURVOutput* NewOutputX(DURVStackedString<40> const& fullName, char const* definitionName,
                           bool& created, int& index) DURV_REQUIRES(ioLock);
    DURVProperty* NewPropertyX(DURVStackedString<40> const& fullName, char const* definitionName,
                               bool& created) DURV_REQUIRES(ioLock);
    DURVAction* NewActionX(DURVStackedString<40> const& fullName, char const* definitionName,
                           bool& created) DURV_REQUIRES(ioLock);

    // ---- Removal (the caller holds ioLock) ----

    // Disconnect, drop the special properties and the registration, announce, delete. A
    // connected input is detached here, under ioLock, which takes the upstream outputMutex out
    // of the lock order: a caller that may meet a running writer detaches first (the Dynamic
    // pass does).
    void RemoveInput(DURVInput* input) DURV_REQUIRES(ioLock);
    void RemoveOutput(DURVOutput* output) DURV_REQUIRES(ioLock);
    void RemoveProperty(DURVProperty* property) DURV_REQUIRES(ioLock);
    void RemoveAction(DURVAction* action) DURV_REQUIRES(ioLock);
    // Unlink and delete only; an element not in the list is left alone.
    void RemoveInputX(DURVInput* input) DURV_REQUIRES(ioLock);
    void RemoveOutputX(DURVOutput* output) DURV_REQUIRES(ioLock);
    void RemovePropertyX(DURVProperty* property) DURV_REQUIRES(ioLock);
    void RemoveActionX(DURVAction* action) DURV_REQUIRES(ioLock);

    // ---- Threads and lives ----

    // Clears error, dead and dying, sets started, resets the kill and death events.
    void Start();
    // Sets dying and the kill event.
    void Die();
    void OneMoreLife();
    void LoseOneLife();
    // Runs function on a new module thread through the engine; returns once the engine took
    // the start block.
    void CreateThread(DURVThreadFunction function);
    int* ReaderHandle(int i);
    bool IsFIFOEmpty(DURVOutput& output);
    bool IsFIFOFull(DURVOutput& output);
    void Wait4Handshake(DURVOutput& output);

    // ---- Reading ----

    DURVIOElt* StartReading(DURVInput& input);
    DURVIOElt* MsgStartReading(DURVInput& input);
    bool NLastStartReading(DURVInput& input, int n, DURVIOElt** elements);
    void StopReading(DURVInput& input);
    bool DataAvailableInFIFO(DURVInput& input);
    DURVIOElt* StartReading(int n, DURVInput** inputList, int* answered, int nEvents = 0,
                            DURVEvent** events = nullptr);
    DURVIOElt* MsgStartReading(int n, DURVInput** inputList, int* answered, int nEvents = 0,
                               DURVEvent** events = nullptr);
    long SynchroStartReading(int n, DURVInput** inputList, DURVIOElt** elements,
                             long synchroTolerance = 0, DURVEvent* cancelEvent = nullptr);
    long SynchroStartReading2(int n, DURVInput** inputList, DURVIOElt** elements,
                              long synchroTolerance = 0, DURVEvent* cancelEvent = nullptr);

    // ---- Writing ----

    DURVIOElt* StartWriting(DURVOutput& output);
    DURVIOElt* StartWriting(DURVOutput& output, long timestamp);
    void StopWriting(DURVIOElt* element, bool discard = false);

    // ---- Waits in engine time (the kill event ends each with ModuleDeath) ----

    bool Wait4Event(DURVEvent* event, long timeout);
    bool Wait4Event(DURVEvent& event, long timeout);
    int Wait4Events(int n, DURVEvent** events, long timeout, bool withKill);
    int MsgWait4Event(DURVEvent* event, long timeout);
    int MsgWait4Events(int n, DURVEvent** events, long timeout, bool withKill);
    bool Rest(long duration, DURVEvent* event);
    bool Wait(long timestamp, DURVEvent* event);
    bool WaitForTimestamp(long timestamp, DURVEvent* event, bool* timeChanged);
    bool WaitForTimestamp(long timestamp, int n, DURVEvent** events, int* which, bool* timeChanged);
    bool Wait4Death();

    // ---- State flags (published to the engine where an operation says so) ----

    int GetState() const { return state.load(); }
    void SetState(int flags) { state.store(flags); }
    bool IsDead() const { return (state.load() & DeadFlag) != 0; }
    bool IsDying() const { return (state.load() & DyingFlag) != 0; }
    bool IsStarted() const { return (state.load() & StartedFlag) != 0; }
    void SetDeadState(bool on) { SetFlag(DeadFlag, on); }
    void SetDyingState(bool on) { SetFlag(DyingFlag, on); }
    void SetStartedState(bool on) { SetFlag(StartedFlag, on); }
    void SetErrorState(bool on) { SetFlag(ErrorFlag, on); }

    // ---- Fields shared with the engine, in this order ----

    DURVProperty* processorProperty;
    DURVProperty* counterProperty;
    DURVProperty* nbPeriodsProperty;
    DURVProperty* averagePeriodProperty;
    DURVProperty* maxPeriodProperty;
    DURVProperty* minPeriodProperty;
    DURVProperty* contextSwitchesProperty;
    DURVProperty* cpuLoadProperty;
    DURVArray<long> periods; // the window of measured periods; -1: no period yet
    int32_t perfCallCount;
    int32_t periodCursor;
    int64_t lastCallTime;
    int64_t periodSum;
    DURVInput* sequentialInput;
    // Re-declaration cursors of a component's Dynamic pass; null outside it.
    DURVListItem<DURVInput*>* inputCursor DURV_GUARDED_BY(ioLock);
    DURVListItem<DURVOutput*>* outputCursor DURV_GUARDED_BY(ioLock);
    DURVListItem<DURVProperty*>* propertyCursor DURV_GUARDED_BY(ioLock);
    DURVListItem<DURVAction*>* actionCursor DURV_GUARDED_BY(ioLock);
    std::atomic<int32_t> state; // bit 0 dead, 1 dying, 2 started, 3 error, 4 autoStart
    // The last error, recorded by Error (a thread may raise one while another does).
    ErrorCode lastErrorCode DURV_GUARDED_BY(DURVPrivate::moduleRecordLock);
    DURVStackedString<40> lastErrorText DURV_GUARDED_BY(DURVPrivate::moduleRecordLock);
    std::atomic<bool> threaded;
    DURVEvent killEvent;
    DURVEvent deathEvent;
    // Recursive: creation nests inside constructors and the Dynamic pass, and callbacks call
    // back into the module. ioLock guards the element lists, their cursors, registeredNames, the
    // count of standard properties, lives and threads; valueLock guards property values. Their
    // place in the lock order: durv_lock_order.h.
    DURVMutex2 ioLock;
    DURVMutex2 valueLock DURV_ACQUIRED_AFTER(ioLock)
        DURV_ACQUIRED_BEFORE(DURVOutputImplementation::outputMutex);
    int32_t lives DURV_GUARDED_BY(ioLock); // running module threads
    DURVList<DURVStackedString<40>> registeredNames DURV_GUARDED_BY(ioLock);
    // The engine's thread objects, not owned; the engine adds and removes them under ioLock.
    DURVList<DURVThread*> threads DURV_GUARDED_BY(ioLock);
    // Properties at the front of the list that belong to the module, its inputs and outputs.
    int32_t nbStandardProperties DURV_GUARDED_BY(ioLock);
    DURVListItem<DURVProperty*>* lastStandardProperty DURV_GUARDED_BY(ioLock);
    DURVList<DURVInput*> inputs DURV_GUARDED_BY(ioLock);
    DURVList<DURVOutput*> outputs DURV_GUARDED_BY(ioLock);
    DURVList<DURVProperty*> properties DURV_GUARDED_BY(ioLock);
    DURVList<DURVAction*> actions DURV_GUARDED_BY(ioLock);

protected:
    // The creation steps a module's and a component's NewInput and NewOutput share: the dying,
    // definition and name tests, placement at the cursor, registration, the special properties
    // and the engine's notice. `component` is the creating component (null for a plain module);
    // it becomes the element's owner component and selects the component's rules, given with
    // DURVComponent::NewInput. The caller may hold ioLock.
    DURVInput* CreateInput(DURVInputDefinition const& definition, char const* elementName,
                           DURVComponent* component);
    DURVOutput* CreateOutput(DURVOutputDefinition const& definition, char const* elementName,
                             DURVComponent* component, char const* modelName);

private:
    void SetFlag(int32_t flag, bool on) {
        if (on)
            state.fetch_or(flag);
        else
            state.fetch_and(~flag);
    }
};

static_assert(sizeof(std::atomic<int32_t>) == 4 && sizeof(std::atomic<bool>) == 1,
              "atomic fields keep the width the engine expects");
DURV_ASSERT_SIZE(ModuleThreadBlock, 32);
DURV_ASSERT_OFFSET(ModuleThreadBlock, function, 8)
DURV_ASSERT_OFFSET(ModuleThreadBlock, started, 24)
DURV_ASSERT_SIZE(DURVModule, 1008);
DURV_ASSERT_OFFSET(DURVModule, processorProperty, 24)
DURV_ASSERT_OFFSET(DURVModule, counterProperty, 32)
DURV_ASSERT_OFFSET(DURVModule, cpuLoadProperty, 80)
DURV_ASSERT_OFFSET(DURVModule, periods, 88)
DURV_ASSERT_OFFSET(DURVModule, perfCallCount, 128)
DURV_ASSERT_OFFSET(DURVModule, periodCursor, 132)
DURV_ASSERT_OFFSET(DURVModule, lastCallTime, 136)
DURV_ASSERT_OFFSET(DURVModule, periodSum, 144)
DURV_ASSERT_OFFSET(DURVModule, sequentialInput, 152)
DURV_ASSERT_OFFSET(DURVModule, inputCursor, 160)
DURV_ASSERT_OFFSET(DURVModule, actionCursor, 184)
DURV_ASSERT_OFFSET(DURVModule, state, 192)
DURV_ASSERT_OFFSET(DURVModule, lastErrorCode, 196)
DURV_ASSERT_OFFSET(DURVModule, lastErrorText, 200)
DURV_ASSERT_OFFSET(DURVModule, threaded, 272)
DURV_ASSERT_OFFSET(DURVModule, killEvent, 280)
DURV_ASSERT_OFFSET(DURVModule, deathEvent, 424)
DURV_ASSERT_OFFSET(DURVModule, ioLock, 568)
DURV_ASSERT_OFFSET(DURVModule, valueLock, 680)
DURV_ASSERT_OFFSET(DURVModule, lives, 792)
DURV_ASSERT_OFFSET(DURVModule, registeredNames, 800)
DURV_ASSERT_OFFSET(DURVModule, threads, 832)
DURV_ASSERT_OFFSET(DURVModule, nbStandardProperties, 864)
DURV_ASSERT_OFFSET(DURVModule, lastStandardProperty, 872)
DURV_ASSERT_OFFSET(DURVModule, inputs, 880)
DURV_ASSERT_OFFSET(DURVModule, outputs, 912)
DURV_ASSERT_OFFSET(DURVModule, properties, 944)
DURV_ASSERT_OFFSET(DURVModule, actions, 976)

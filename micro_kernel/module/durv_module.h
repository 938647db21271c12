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
class DURVWokenReaders;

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
// Threads: construction and deletion happen on one thread while no other uses the module (the
// engine's, for a component). Each section below says which threads may call its operations.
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
    //
    // The engine calls them through their slots, given in brackets: 0 and 1 hold the destructor
    // pair. A new virtual operation goes after the last one (the component's); a test pins them.
    // Rename, Error, Report, Get and Set are thread-safe; SequentialCore runs on the writer's
    // thread; PerformanceMonitoring is called only on the thread that runs the module's cycles.

    // [2] Renames the module, its elements and its registered names under ioLock, with no lock
    // of the engine; the texts replaced are kept until the module is deleted
    // (durv_element_name.h). A clock module re-registers its clock. Refused in the places of
    // component code that durv_component.h names.
    void Rename(char const* oldName, char const* newName) override;
    // [3] "module".
    virtual const char* Kind() const;
    // [4] One cycle of a sequential module for a sample on input; nothing in a plain module.
    virtual void SequentialCore(DURVInput* input);
    // [5] Records the error, sets the error flag, publishes the state, reports the text with the
    // module prefix (DURVSeverity::Error) and throws ModuleError.
    virtual void Error(const char* text, int level, ErrorCode code);
    // [6] Reports "<kind> <name>: <text>" to the engine; severity is a DURVSeverity.
    virtual void Report(const char* text, int severity, int level);
    // [7] One measurement of the processing period; called once per cycle.
    virtual void PerformanceMonitoring();
    // [8] to [12] Typed reads: a kind the read does not accept is an Error; the get-callback runs
    // after the value is copied, under valueLock (except for bool). The Dynamic passes that its
    // Sets ask for run once the Get has given its locks back (durv_deferred_passes.h).
    virtual void Get(DURVProperty& property, bool& value);
    virtual void Get(DURVProperty& property, long& value);
    virtual void Get(DURVProperty& property, double& value);
    virtual void Get(DURVProperty& property, DURVStackedString<40>& value);
    virtual void Get(DURVProperty& property, DURVEnumStruct& value);
    // [13] to [17] Typed writes: refused (Error) after start when not changeable while running,
    // when read only, not mutable or of a kind the write does not accept; else stored under
    // valueLock, mustBeSet cleared, set-callback run, changed flag and event set.
    virtual void Set(DURVProperty& property, bool value);
    virtual void Set(DURVProperty& property, long value);
    virtual void Set(DURVProperty& property, double value);
    virtual void Set(DURVProperty& property, DURVStackedString<40> const& value);
    virtual void Set(DURVProperty& property, DURVEnumStruct const& value);

    // ---- Typed property access (not virtual; thread-safe: each takes the module's locks) ----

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

    // ---- Callbacks of the standard properties (run by Set and Get, on their thread) ----

    static void SetProcessorProperty(DURVProperty& property);
    static void GetPerfMonProperties(DURVProperty& property, void* value);
    static void SetInputSubsamplingProperty(DURVProperty& property);
    static void SetInputReaderTypeProperty(DURVProperty& property);
    static void SetOutputSubsamplingProperty(DURVProperty& property);
    static void SetOutputFifoSizeProperty(DURVProperty& property);
    static void SetOutputPeriodicProperty(DURVProperty& property);

    // ---- Element lookup (unknown names and indexes are reported and throw ModuleError) ----
    //
    // Thread-safe: each takes ioLock, except the counts, which say when they may be read. Made
    // from a property callback of the module, whose thread holds valueLock, a lookup gives
    // valueLock back while it holds ioLock, which comes first (durv_value_lock_given_back.h).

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
    //
    // Thread-safe: each takes ioLock (recursive, so a caller may hold it); the X forms need it
    // held. A component creates elements only in its constructor and its Dynamic pass.

    // A module's inputs get ".subsampling" and, for a known reader type, ".readerType"; its
    // outputs may have dots and colons in their names, get ".subsampling", ".fifosize" and
    // ".periodic" and their buffer at once. A refused name or registration is an Error. Each
    // registers under ioLock, and the engine takes its symbol-table lock inside each
    // registration: the caller holds no lock of the module (durv_lock_order.h). Refused
    // (reported, ModuleError) in a property callback, a sequential Core and a sequential death
    // (durv_locked_places.h).

    DURVInput* NewInput(DURVInputDefinition const& definition, char const* elementName);
    DURVOutput* NewOutput(DURVOutputDefinition const& definition, char const* elementName);
    DURVProperty* NewProperty(DURVPropertyDefinition const& definition, char const* elementName);
    DURVAction* NewAction(DURVActionDefinition const& definition, char const* elementName);
    // A property of an input or output, placed at the front of the property list; a name
    // beginning with a backslash is taken as the full name. The caller holds ioLock. A name the
    // engine refuses leaves no property behind.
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

    // ---- Removal (caller holds ioLock; thread-safe so) ----

    // Disconnect, drop the special properties and the registration, announce, delete. A
    // connected input is detached here, under ioLock, which takes the upstream outputMutex out
    // of the lock order: a caller that may meet a running writer detaches first (the Dynamic
    // pass does). Each removal is refused as the creations are; the removal of an input or an
    // output, which detaches, also in a sequential start.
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
    //
    // Thread-safe (ioLock, the FIFO's mutex or atomic flags), except Wait4Handshake, which is
    // called only on the output's writer thread.

    // Clears error, dead and dying, sets started, resets the kill and death events.
    void Start();
    // Sets dying and the kill event.
    void Die();
    // Count a module thread in and out, under ioLock. The last life lost sets deathEvent once
    // ioLock is given back.
    void OneMoreLife();
    void LoseOneLife();
    // Runs function on a new module thread through the engine; returns once the engine took
    // the start block.
    void CreateThread(DURVThreadFunction function);
    // The address of the readerIndex of input i (below 0: the first), null past the last. Walks
    // the inputs without ioLock: for a caller whose inputs cannot change meanwhile.
    int* ReaderHandle(int i) DURV_NO_THREAD_SAFETY_ANALYSIS;
    bool IsFIFOEmpty(DURVOutput& output);
    bool IsFIFOFull(DURVOutput& output);
    void Wait4Handshake(DURVOutput& output);

    // ---- Reading ----
    //
    // Reentrant: a threaded module reads on its own thread; a sequential module reads in its
    // cycle, on the thread of the writer that published (at Start, the starting thread), and
    // never blocks. One reader per input at a time.
    // An element a read returns stays held (the writer does not reuse its slot) and valid until
    // the next read on that input or StopReading. While the engine reconnects an input, a read
    // lets go of what the input holds, acknowledges when inside, and polls every 10 ms until the
    // engine has finished (a sequential read then gives nothing). Threaded reads wait without time
    // limit: only data, a connection, the engine's interruption, the kill event and the extra
    // events of the multi-input reads end them.
    // Refusals: a dying module throws ModuleDeath (0xDEAD) at entry and after every wait. A
    // ModuleError (-5) inside a read (a refused FIFO operation, a FIFO that does not know the
    // input's reader, the module's own Error) is reported again through Error, as "Failed to
    // start reading on " and the input's name unless said below, and Error throws ModuleError;
    // when a subclass's Error returns, the read gives null (false, -1). Other ints pass on.

    // The next element of input, after letting go of what the input held. Threaded: blocks
    // until one comes (waiting for a connection while unconnected); with input subsampling N
    // it takes N elements, releases the first N - 1 and returns the N-th. Sequential: the
    // element the FIFO has now, without subsampling; null when unconnected, being reconnected
    // or empty.
    DURVIOElt* StartReading(DURVInput& input);
    // StartReading for the package's own components. While the engine reconnects the input, a
    // sequential read lets go of what the input holds, acknowledges and gives nothing at once:
    // it runs on a writer's thread, possibly under the outputMutex that the engine needs to
    // finish. A threaded read repeats the acknowledgement while it polls, ends the poll with
    // ModuleDeath once told to die, and waits again for a slot that the writer took back after
    // waking it.
    DURVIOElt* StartReadingOwnInput(DURVInput& input);
    // StartReading that also ends with null when a message is queued for the calling thread
    // (one queued at entry leaves the last element held); its subsampling run goes on at the
    // next call. Events here have no message queue, so a threaded module reads as with
    // StartReading. Always null on a sequential module, after letting go of what was held.
    DURVIOElt* MsgStartReading(DURVInput& input);
    // Keeps the n newest elements of input held as a window; once it is complete, writes them
    // to elements[0..n-1] (room for n pointers), oldest first, and returns true. Threaded: the
    // first call blocks until n elements came, each later call reads one more and moves the
    // window by one. Sequential: at most one new element per call; false while the window is
    // incomplete (what was read stays held) or nothing came; an input subsampling above 1 is
    // refused. A larger window of an earlier call is cut to its newest n. n below 1 is refused.
    // The failure text is "Failed to start reading <n> last samples on <input>".
    bool NLastStartReading(DURVInput& input, int n, DURVIOElt** elements);
    // Releases every element the input holds (a whole window too), on the FIFO the input is
    // connected to now. Outside a read it then acknowledges a reconnection in progress and
    // polls every 10 ms until the engine has finished. A refused release is reported and throws
    // ModuleError, the input still holding what it held.
    void StopReading(DURVInput& input);
    // StopReading for the package's own components, which refuses nothing: the input holds
    // nothing afterwards. A slot that no FIFO of the input's can take back (the engine detached
    // the input while it held the slot, and maybe attached it again, elsewhere or under another
    // reader index) is forgotten, left as the detach left it. The acknowledgement is that of
    // StartReadingOwnInput, and a poll ended by the module's death ends the release quietly (the
    // next read ends the life).
    void StopReadingOwnInput(DURVInput& input);
    // Whether a read on input would find an element now; false while unconnected or while the
    // FIFO does not know the input's reader. Does not wait. Thread-safe.
    bool DataAvailableInFIFO(DURVInput& input);
    // Reads whichever of the n inputs (at most 32) delivers first. Threaded: blocks until an
    // input delivers (its element, *answered = its index) or one of the nEvents extra events
    // (at most 32) is set (null, *answered = n + the event's index); with n 0 only the extra
    // events end it. Only the delivering input lets go of what it held; each input's
    // subsampling counts across calls. More inputs or events than that, or a SamplingReader
    // input, are reported, then "Failed to start reading on multiple inputs" (the failure
    // text). A death or a failure ends the read where it stands: the inputs armed so far stay
    // inside it until their next read or the clean-up. An input being reconnected that holds
    // nothing is left out of the attempt, unacknowledged, until its connection event. Sequential:
    // ignores the extra events and reads only the input its cycle runs for (*answered = its
    // index; -1 and null when it is not among the n); null when that input has nothing. Either
    // way, an input being reconnected while it holds an element ends the read: released, null,
    // *answered = its index.
    DURVIOElt* StartReading(int n, DURVInput** inputList, int* answered, int nEvents = 0,
                            DURVEvent** events = nullptr);
    // The multi-input StartReading that also ends with null and *answered = -2 when a message
    // is queued for the calling thread (events here have no message queue), which it looks at
    // before anything else. A sequential module gets null at once, *answered untouched, dying
    // or not.
    DURVIOElt* MsgStartReading(int n, DURVInput** inputList, int* answered, int nEvents = 0,
                               DURVEvent** events = nullptr);
    // Collects one element per input (n from 1 to 256) whose timestamps lie within
    // synchroTolerance microseconds of each other (0: equal), reading as the multi-input
    // StartReading does (blocking on a threaded module): elements[i] gets input i's, and the
    // result is the lowest timestamp of the set. An element too old for the set so far (too new
    // while engine time runs backwards) is read again; a newer one that does not fit becomes
    // the reference, and the elements too far from it are read again. Dropped elements stay
    // held until their inputs deliver again; the set stays valid until the next read on them.
    // cancelEvent set: -1 with elements all null. A sequential module gets -1 as soon as a read
    // gives nothing. n out of range or a negative tolerance: Error (ModuleError).
    long SynchroStartReading(int n, DURVInput** inputList, DURVIOElt** elements,
                             long synchroTolerance = 0, DURVEvent* cancelEvent = nullptr);
    // SynchroStartReading that leaves elements as the collection left them when it gives -1.
    long SynchroStartReading2(int n, DURVInput** inputList, DURVIOElt** elements,
                              long synchroTolerance = 0, DURVEvent* cancelEvent = nullptr);

    // ---- Writing ----
    //
    // Reentrant: the writing module's thread, one writer per output. Each element taken
    // with StartWriting goes back with StopWriting before the output is written again.

    // Takes a slot of the output's FIFO, oldest first, and returns its element with time of
    // issue and timestamp 0. A slot a FifoReader has not consumed is overwritten (counted as an
    // overflow); while a NeverSkippingReader has not consumed the oldest slot, blocks up to the
    // FIFO's writer time-out (none unless the engine sets one). Throws ModuleDeath (0xDEAD)
    // when the module is dying or killed meanwhile. The time-out (-3), a failed wait or no slot
    // at all (every slot being written or read; reported) becomes Error("Failed to start
    // writing on " and the output's name), which throws ModuleError (-5). Null when the engine
    // aborts the wait, or when a subclass's Error returns.
    DURVIOElt* StartWriting(DURVOutput& output);
    // StartWriting, then the element's timestamp is set to timestamp.
    DURVIOElt* StartWriting(DURVOutput& output, long timestamp);
    // StartWriting for the package's own components, which drop a sample rather than take a
    // slot that a reader holds or needs (DURVIOMonitorImplementation::StartWritingUnlessHeld): a
    // slot that a reader woken by a publish will take counts as held while wokenReaders (the
    // writer's own, one per output) still awaits that reader, and when every slot is held, no
    // element is taken: null with allHeld set, the output's overflow signalled, no report and no
    // Error. The writer's wait looks at the slots again every 10 ms, and a slot taken once the
    // module was told to die goes back unwritten, with ModuleDeath: a shutdown may have freed
    // the buffer under it. An output without slots fails as StartWriting does.
    DURVIOElt* StartWritingOwnOutput(DURVOutput& output, DURVWokenReaders& wokenReaders,
                                     bool& allHeld);
    // Hands an element back. A time of issue still 0 becomes the engine's current time, a
    // timestamp still 0 the time of issue; once 30 raw timestamps are recorded, a periodic
    // output's timestamp is fitted to the line through the last 30, and never falls below the
    // previous one (the time of issue takes its place). Then the element is published (waiting
    // readers woken), dropped by the output subsampling, or freed when discarded; does not
    // wait for readers. Unless discarded, the downstream sequential components then run in this
    // thread; what they throw comes out of here, the element already published or dropped. A
    // vector size above the buffer size ("Buffer overflow detected: ...") is an Error
    // (ModuleError) that changes nothing (the slot stays taken). The element must be one that
    // StartWriting handed out. A dying module may still hand back its element.
    void StopWriting(DURVIOElt* element, bool discard = false);
    // StopWriting(element) for an element that StartWritingOwnOutput(output, wokenReaders, ...)
    // handed out, with the same wokenReaders: right before the publish, the writer forgets the
    // readers that are not woken now, so that a reader which answered its last wake and waits
    // again is not taken for one woken all along (and given up on) at the next writes.
    void StopWritingOwnOutput(DURVIOElt* element, DURVWokenReaders& wokenReaders);

    // ---- Waits in engine time (the kill event ends each with ModuleDeath) ----
    //
    // Reentrant: the module's own threads (a sequential module's: the thread running its
    // cycle); each blocks the calling thread only. Time-outs and durations are microseconds of
    // engine time, -1 without limit, converted with the engine's speed and planned anew when
    // the engine pauses, changes speed or moves its clock; while engine time stands still, only
    // events end them. ModuleDeath is the int 0xDEAD, ModuleError -5, the time-out result -3.

    // True when event was set; false once timeout has passed (a time-out of 0 at once while
    // engine time runs). With a limit the kill event throws ModuleDeath; without one, the wait
    // ends on event or the kill event and then throws ModuleDeath only when the module is
    // dying. event may be the module's killEvent, then waited on alone.
    bool Wait4Event(DURVEvent* event, long timeout);
    bool Wait4Event(DURVEvent& event, long timeout);
    // The index (0..n-1) of a set event, or -3 once timeout has passed. withKill adds the kill
    // event (ModuleDeath). Without a limit, a dying module throws ModuleDeath after the wait
    // whatever ended it. n above 254 is reported and throws ModuleError.
    int Wait4Events(int n, DURVEvent** events, long timeout, bool withKill);
    // Real-time waits (not engine time) on event, or on the n events (at most 255; more is
    // reported and throws ModuleError), then the kill event (always for MsgWait4Event, with
    // withKill for MsgWait4Events); they would also end on a message queued for the calling
    // thread (-2; events here have no message queue). The engine's result unchanged: the index
    // in that list, -3 on time-out; then ModuleDeath when the module is dying.
    int MsgWait4Event(DURVEvent* event, long timeout);
    int MsgWait4Events(int n, DURVEvent** events, long timeout, bool withKill);
    // Sleeps duration microseconds of engine time: true once they have passed, false when
    // event (may be null) was set first. A stop of engine time lengthens the sleep; a change of
    // speed stretches what is left.
    bool Rest(long duration, DURVEvent* event);
    // Waits until the engine clock reaches timestamp: true when it has (at once when it is past
    // while engine time runs forward), false when event (may be null) was set first. An
    // unexpected result of the engine's wait is reported and gives true.
    bool Wait(long timestamp, DURVEvent* event);
    // DURV::WaitForTimestamp with the kill event before the given events: true when the engine
    // clock reaches timestamp; false when an event was set, with *which its index (-1
    // otherwise; which may be null). *timeChanged (may be null): whether a change of the
    // engine clock ended the last wait. An impossible result is an Error (ModuleError).
    bool WaitForTimestamp(long timestamp, DURVEvent* event, bool* timeChanged);
    bool WaitForTimestamp(long timestamp, int n, DURVEvent** events, int* which, bool* timeChanged);
    // Waits in real time, not ended by the kill event, for the module's threads to end: up to
    // "Engine.shutdownTimeout" microseconds (10 s when the property is missing or negative).
    // True when they ended; false after the time-out, with a warning report. The thread that
    // lost the last life may still be returning from its Set of deathEvent. Called by the
    // thread that ends the module, never by one of its own threads.
    bool Wait4Death();

    // ---- State flags (published to the engine where an operation says so; thread-safe) ----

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
    DURVMutex2 valueLock DURV_ACQUIRED_AFTER(ioLock, DURVOutputImplementation::outputMutex);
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

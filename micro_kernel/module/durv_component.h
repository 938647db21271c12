// The component: base class of every component model, built from a component definition.
#pragma once

#include <cstdint>

#include "durv_definitions.h"
#include "durv_event.h"
#include "durv_layout.h"
#include "durv_module.h"
#include "durv_mutex.h"
#include "durv_pair.h"

// A function that runs on a component thread with the argument given at creation.
using DURVThreadFreeFunction = void (*)(void*);

// What component code may call, and from where. Each place below holds locks of the package
// (durv_lock_order.h); a call that would wait there for a lock held around it is refused:
// reported ("<call> is refused in <place>: ...", severity 2, level 1) and answered as a failure
// (false, null, nothing, an empty value with *found false), or raised as ModuleError by the calls
// that raise their refusals (element creation and removal, a read by name without found). A Set
// is never refused; its Dynamic pass runs where the last column says, and a Set of a living
// component changes nothing and takes no lock of the component's (a Set made while a start has
// not yet got past its checks waits for them: CallDynamic).
//
//   place: thread, locks held                      by name  elements  diagram  pass of a Set
//   threaded Birth, Core, Death: the component's   yes      yes       yes      at once
//     thread, none (Start may hold componentLock
//     while it waits for Birth). Action handlers:
//     the caller's, none (a place's rules hold for
//     a handler that component code runs there)
//   sequential Birth and the cycles of the start:  yes      yes       refused  at once (own:
//     the starting thread, componentLock, lifeLock                           none, as it is
//                                                                            started)
//   sequential Core: the writer's thread, its      refused  refused   refused  once lifeLock is
//     outputMutex, lifeLock (with the Banzai and                             given back, before
//     Death of a death that the Core ends in)                                the write returns
//   sequential Banzai and Death at a shutdown:     refused  refused   refused  at once (own: none)
//     the shutting thread, lifeLock
//   set- and get-callbacks: the Set's or Get's     refused  refused   refused  after the outermost
//     thread, valueLock (ioLock too for some)                                Set or Get of the
//                                                                            thread
//   Dynamic: the Set's thread, componentLock, and  yes      yes       as the   own: none (inside
//     the locks of the place the Set was made in                    place    the pass); another's:
//                                                                   around   at once
//
// by name: DURV::GetStringProperty, DURV::GetEnumsProperty, DURV::Property (the engine's
// symbol-table lock). elements: NewInput, NewOutput, NewProperty, NewAction, RemoveProperty and
// RemoveAction of any module (the same lock). diagram: DURV::Attach, Attach2, Detach,
// CreateComponent, StartComponent, RunComponent, ShutdownComponent, KillComponent,
// RenameComponent, RemoveInput and RemoveOutput of any module, which detach (what the engine
// holds to change connections and lives: an output's outputMutex, or a component's life, which a
// writer waits for under its outputMutex), and Rename of any module, which waits for its ioLock,
// held by a removal while it detaches. The places: durv_locked_places.h. A pass made where the
// diagram is refused keeps the elements it did not declare when removing them would detach an
// input from an output whose outputMutex the thread holds, or while it holds a component's
// lifeLock; it reports so and sets the error bit. Start and Shutdown of a component are the
// engine's own steps and refuse nothing: from component code, call DURV::StartComponent and
// DURV::ShutdownComponent. A module's own lookups of its elements (Input, Output, Property,
// Action, by name or index, and HasInput and the like) take no engine lock and may be made from
// every place: from a property callback of the module they give its valueLock back while they
// hold its ioLock (durv_module.h).
//
// A module built from a DURVComponentDefinition: it carries the standard component properties
// ("threaded", "priority", "autoStart", "componentModelVersion", "primaryThreadID") and the
// model's elements, and lives either threaded (Birth, Core over and over and Death on a thread
// whose body the engine serves) or sequentially (Core runs in the thread of whoever writes to
// its inputs). Every property Set on a stopped component re-declares the dynamic elements.
// The engine calls the virtual operations through their slots and reads the fields, so both
// keep their order. Lock order: durv_lock_order.h.
// Threads: the constructor, Start, Shutdown, CleanUp and the location are engine thread only.
// Birth, Core, Banzai and Death run on the component's main thread when it is threaded; when it
// is sequential, Birth and Core on the thread that starts it or writes to its inputs (under
// lifeLock), Banzai and Death on the thread that ends its life. Set and CallDynamic are
// thread-safe. The reading, writing and waiting operations keep the module's rules
// (durv_module.h).
class DURVComponent : public DURVModule {
public:
    // Where the engine draws the component; only the engine interprets the numbers.
    struct Point {
        int32_t x;
        int32_t y;
        int32_t z;
    };

    static DURVPropertyDefinition ThreadedPropertyDefinition;
    static DURVPropertyDefinition PriorityPropertyDefinition;
    static DURVPropertyDefinition AutoStartPropertyDefinition;
    static DURVPropertyDefinition VersionPropertyDefinition;
    static DURVPropertyDefinition PrimaryThreadIDPropertyDefinition;

    // Creates the standard properties, then the definition's properties, inputs, outputs and
    // actions (outputs without element buffers). The component is dead and not started
    // afterwards. A refused creation raises its int (ModuleError) out of the constructor.
    DURVComponent(char const* componentName, DURVComponentDefinition& componentDefinition);
    // Advances a non-zero definition stamp and reports a component destroyed while alive.
    // Whoever deletes a component first waits for its dead bit (Shutdown).
    ~DURVComponent() override;

    // ---- Virtual operations, in their slot order after the module's ----
    //
    // Slots in brackets, as in durv_module.h; the component's own follow the module's 18.

    // [3] "component".
    const char* Kind() const override;
    // [4] One sequential cycle for the elements available on input, in the writer's thread (one
    // Core only for Wait4Next and sampling readers, whose data stays readable). Does nothing on
    // a dead or dying component. ModuleError, texts and other exceptions of the
    // model turn into its death; a wait time-out is raised as ModuleError into the writer, other
    // ints pass on unchanged. The Dynamic passes its Sets ask for run once it has given lifeLock
    // back, before it returns (durv_deferred_passes.h).
    void SequentialCore(DURVInput* input) override;
    // [13] to [17] The module's Set, then a Dynamic pass (CallDynamic). A Set that raises runs no
    // pass. A Set made under another Set or Get of the thread (from a callback) or in a
    // sequential Core leaves its pass to the outermost of them, which runs it once it has given
    // back its locks, before it returns, even when it raises (durv_deferred_passes.h).
    // Thread-safe.
    void Set(DURVProperty& property, bool value) override;
    void Set(DURVProperty& property, long value) override;
    void Set(DURVProperty& property, double value) override;
    void Set(DURVProperty& property, DURVStackedString<40> const& value) override;
    void Set(DURVProperty& property, DURVEnumStruct const& value) override;
    // [18] Declares the dynamic elements; the default keeps every one (DynamicConfirm). Runs in
    // CallDynamic, under componentLock, on the thread of the Set that asked.
    virtual void Dynamic();
    // [19] One processing step of the model (threads: see the class).
    virtual void Core() = 0;
    // [20] Runs once per life before the first Core, on the thread of that life.
    virtual void Birth();
    // [21] Called first in every death sequence, before the wait for the module threads.
    virtual void Banzai();
    // [22] Runs once at the end of each life, after Banzai and the wait for the module threads.
    virtual void Death();
    // [23] Frees the element buffers of every output, under ioLock. Shutdown calls it through its
    // slot after the clean-up, with no lock held, so that the package's copy of the code runs it
    // whichever copy runs Shutdown: a model that overrides it calls it. A slot that a reader
    // still holds keeps its element and the block under it until the reader lets go
    // (durv_retired_slots.h). A component that is not dead (it outlived the death wait) may still
    // be writing: its blocks stay until its outputs go, and it is marked dying again, so that its
    // next write ends its life. First it lets the readers that the walk pulled out of their reads
    // come back to where the next walk reaches them, about a second at most
    // (LetWalkedReadersReturn), with no lock held while it waits.
    virtual void FreeBuffers();
    // [24] and [25] Engine thread only.
    virtual Point& GetLocation();
    virtual void SetLocation(Point const& point);

    using DURVModule::Get;
    using DURVModule::Set;

    // ---- Standard property callbacks (run by the Set, on its thread, under its locks) ----

    static void SetThreadedPropertyCallback(DURVProperty& property);
    // Values outside 0..255 are replaced by 128 and raise ModuleError through Error.
    static void SetPriorityPropertyCallback(DURVProperty& property);
    static void SetAutoStartPropertyCallback(DURVProperty& property);

    // ---- Life cycle ----

    // Starts the component: required properties, output buffers, then a threaded or a
    // sequential life. A started component only republishes its state. Engine thread only.
    void Start();
    // Calls Death and reports what it raises; never raises. On the thread that ends the life.
    void CallDeath();
    // Ends the life of a sequential component; nothing for a threaded one.
    void SequentialDeath();
    // Called by component code, on the thread of its life, to end that life. A threaded component
    // raises ModuleDeath (its main thread ends); a sequential one dies at once in the calling
    // thread.
    void CommitSuicide();
    // The last step of every death: releases held elements, reports, clears the figures, marks
    // the component dead (dying and started bits cleared), resets birthEvent and publishes the
    // state. The engine runs its own copy of it, with these steps.
    void Die4Good();
    // Asks for death, waits up to 10 s for the dead bit, then frees the readers of its outputs,
    // cleans up and frees the buffers (FreeBuffers, through its slot; what a reader still holds
    // stays until it lets go). It takes no componentLock: a Set meanwhile has its pass at once.
    // Engine thread only.
    void Shutdown();
    // Forgets what the inputs hold and read, makes every slot of the output FIFOs Free (also a
    // slot that a downstream reader still holds or that a writer which outlived the death wait
    // still writes: FreeBuffers keeps the blocks under them) and clears the dying bit. The
    // engine runs its own copy of it, with these steps and no lock but the FIFOs' mutexes.
    void CleanUp();

    // ---- Dynamic pass and element creation ----
    //
    // CallDynamic is thread-safe. The others are reentrant: the constructor's thread, or the
    // thread of a Dynamic pass, which holds componentLock.

    // Keeps the elements ahead of the re-declaration cursors (clears the cursors, under ioLock).
    void DynamicConfirm();
    // Points the cursors at the first dynamic element of each list and clears the error bit.
    void ResetDynamic();
    // A Dynamic pass inside the "Calling Dynamic" structure change; on a started component, or
    // inside a running pass, only the bracket and the state publication. A living component's
    // Set takes no componentLock. One made while a start has not yet got past its checks waits
    // for them, and has its pass when the start fails.
    void CallDynamic();
    // Creation with the component's rules: element names must match ^[a-zA-Z][a-zA-Z_0-9]*$,
    // every input gets ".subsampling" and ".readerType", every output ".subsampling",
    // ".fifosize" and ".periodic" and no buffer (Start allocates them); the engine hears of
    // each new element. A null name means the definition's name.
    DURVInput* NewInput(DURVInputDefinition const& inputDefinition, char const* elementName);
    DURVOutput* NewOutput(DURVOutputDefinition const& outputDefinition, char const* elementName);
    using DURVModule::NewAction;
    using DURVModule::NewProperty;
    // By index into the definition's tables (the index must lie within the table).
    DURVInput* NewInput(int index, char const* elementName);
    DURVOutput* NewOutput(int index, char const* elementName);
    DURVProperty* NewProperty(int index, char const* elementName);
    DURVAction* NewAction(int index, char const* elementName);
    // By the name of a definition entry; an unknown entry is an Error at level 2.
    DURVInput* NewInput(char const* definitionName, char const* elementName);
    DURVOutput* NewOutput(char const* definitionName, char const* elementName);
    DURVProperty* NewProperty(char const* definitionName, char const* elementName);
    DURVAction* NewAction(char const* definitionName, char const* elementName);

    // ---- Component threads and renaming ----

    // Runs function on this component on a new thread served by the engine; returns once the
    // engine took the start block. A refused thread is an Error (ModuleError). Both forms are
    // thread-safe.
    void CreateThread(DURVThreadFunction function);
    // Runs function(argument) on a new component thread; needs an engine that has
    // "Engine.version". Returns whether the thread started and its id.
    DURVCouple<bool, unsigned long> CreateThread(DURVThreadFreeFunction function, void* argument);
    // Action handler: renames the component after the output connected to its first input,
    // taking the first free name of 21 candidates. Reports every refusal; never raises.
    static void ActionRenameAfterUpstreamComponent(DURVModule* module, int actionIndex);

    // ---- Fields shared with the engine, in this order ----

    DURVComponentDefinition* definition;
    // Sequential cycles, the sequential start and death sequences.
    DURVMutex lifeLock DURV_ACQUIRED_BEFORE(ioLock);
    // Start and the Dynamic pass.
    DURVMutex2 componentLock DURV_ACQUIRED_BEFORE(lifeLock);
    DURVEvent birthEvent; // set by the engine's main-thread body once Birth has run
    bool inDynamic;
    bool dead; // the sequential life is over or has not begun
    Point location;

private:
    // The module's Set, then the Dynamic pass.
    template <typename Value> void SetThenDynamic(DURVProperty& property, Value value);
    // Publishes the state word to the engine under the component's name.
    void PublishState();
    // The model's properties that must be set; KernelError for the first one still unset. Reads
    // the list under componentLock alone, as FixedInputs does (the analysis skips its body).
    void CheckRequiredProperties(DURVMutexGuard& componentGuard)
        DURV_REQUIRES(componentGuard) DURV_NO_THREAD_SAFETY_ANALYSIS;
    void AllocateOutputBuffers(DURVMutexGuard& componentGuard) DURV_REQUIRES(componentGuard);
    // Applies the definition's threading models to `threaded`, with their warnings.
    void ApplyThreadingModels();
    // Starts the main thread. It drops the caller's guard on a failed start only: the analysis
    // skips its body.
    void StartThreaded(DURVMutexGuard& componentGuard) DURV_NO_THREAD_SAFETY_ANALYSIS;
    void StartSequential();
    // Whether CallDynamic's pass is due: the component is stopped, once a start that may still
    // fail has got past its checks or failed. Waits for that, polling with no lock taken, unless
    // the thread holds componentLock (the start's own); never waits for a living component.
    // Gives up on a start that does not get that far within 10 s, with a report.
    bool StoppedOnceItsStartIsDecided();
    // CallDynamic's pass of a component that was not started: Dynamic, then the removal of what
    // it did not declare, under componentLock. False, with no pass, when a start set the started
    // bit before the lock was taken: its outcome is still to come.
    bool PassUnderComponentLock();
    // SequentialCore's work under lifeLock.
    void SequentialCoreUnderLifeLock(DURVInput* input);
    // The sequential start's drain: for each input in list order, Core for every element
    // available that subsampling lets through. Called under lifeLock.
    void DrainInputs();
    // SequentialCore's cycles: Core once per element available on input (once in all for
    // readers that leave the element readable) until the component dies, every input's read
    // ended after each Core.
    void RunCycles(DURVInput* input);
    // Whether the element available on input reaches Core; drops it when subsampling says so,
    // with the package's own reads in SequentialCore's cycles (ownCycle), else with the reads
    // every copy takes.
    bool SubsamplingLetsThrough(DURVInput& input, bool ownCycle);
    // Ends a sequential life that an error or an unhandled exception broke: error and dying bits,
    // the kill event, then the rest of the death. The caller has reported why.
    void DieOfFault();
    // Inside a handler of a sequential start or cycle: reports the exception in flight as
    // unhandled (a std::exception with its text) and dies of it.
    void DieOfUnhandled();
    // The rest of a sequential death: dead, one life less, Banzai, Wait4Death, Death and
    // Die4Good. The caller set the dying bit and, where needed, holds lifeLock.
    void FinishSequentialLife();
    // The kind, a blank and the name.
    DURVStackedString<40> KindPrefix();
    // Reports an unhandled exception of a sequential cycle or start (message box and error).
    void ReportFatal(DURVStackedString<40> const& text);
    // Shutdown's release of the readers of its outputs: each connected input that holds elements
    // or is inside a read is interrupted, and waited for without limit until it acknowledges
    // (durv_lock_order.h). The engine runs its own copy of it, with these steps.
    void FreeReaders();
    // FreeBuffers' first step, run by the package's copy: waits, about a second at most, until
    // no reader of its outputs may miss the next walk (AReaderMayMissTheNextWalk). Takes ioLock
    // and the outputs' outputMutex for each look, none while it sleeps.
    void LetWalkedReadersReturn() DURV_EXCLUDES(ioLock);
    // Whether a connected input of its outputs is inside a read with no armed wait and its
    // inputMutex free: where a reader that acknowledged the walk from inside its read only looks
    // at the flag, without inputMutex, until it sees it lowered.
    bool AReaderMayMissTheNextWalk() DURV_EXCLUDES(ioLock);
    // The lists read without ioLock, for the steps during which they cannot change: every
    // structure change of a component runs in its Dynamic pass, which takes componentLock and
    // refuses a started component. Start's steps hold componentLock; Die4Good runs before the
    // started bit is cleared.
    DURVList<DURVInput*>& FixedInputs() DURV_NO_THREAD_SAFETY_ANALYSIS { return inputs; }
    DURVList<DURVOutput*>& FixedOutputs() DURV_NO_THREAD_SAFETY_ANALYSIS { return outputs; }
    // The first dynamic element of each list.
    void SetCursorsToFirstDynamic() DURV_REQUIRES(ioLock);
    // DynamicConfirm's work, for a caller that holds ioLock already.
    void ClearCursors() DURV_REQUIRES(ioLock);
    // Whether detaching the inputs that the pass did not declare again would wait for a lock the
    // thread holds: an upstream writer's outputMutex, or a component's lifeLock, which a writer
    // may wait for under its outputMutex (a pass asked for in a sequential start, Core or death).
    bool RemovalsWouldWaitHere();
    // Detaches the inputs that the pass did not declare again from their upstream outputs, with
    // ioLock free: the detach takes the upstream writer's outputMutex, which comes before this
    // module's locks (a writer runs this module's sequential cycles under it).
    void DetachUndeclaredInputs() DURV_EXCLUDES(ioLock);
    void RemoveUndeclaredElements() DURV_REQUIRES(ioLock);
    // The entry of the table named definitionName; an Error at level 2 when there is none.
    template <typename Entry>
    Entry const& DefinitionNamed(Entry const* table, char const* kind, char const* definitionName,
                                 char const* elementName);
};

namespace DURV {
// The engine's KillComponent, given the component's name; returns what the engine answers.
bool KillComponent(DURVComponent& component);
} // namespace DURV

DURV_ASSERT_SIZE(DURVComponent::Point, 12);
DURV_ASSERT_SIZE(DURVComponent, 1336);
DURV_ASSERT_OFFSET(DURVComponent, definition, 1008)
DURV_ASSERT_OFFSET(DURVComponent, lifeLock, 1016)
DURV_ASSERT_OFFSET(DURVComponent, componentLock, 1064)
DURV_ASSERT_OFFSET(DURVComponent, birthEvent, 1176)
DURV_ASSERT_OFFSET(DURVComponent, inDynamic, 1320)
DURV_ASSERT_OFFSET(DURVComponent, dead, 1321)
DURV_ASSERT_OFFSET(DURVComponent, location, 1324)

// The start block of a component thread, read by the engine's component-thread body, which
// sets *started once it has taken a copy. The two forms are told apart by the first word: the
// member-function form starts with the component (never null), the free-function form with
// null.
struct ComponentThreadBlock {
    DURVComponent* component;
    DURVThreadFunction memberFunction;
    bool* started;
};

struct ComponentFreeThreadBlock {
    void* marker; // always null
    int32_t form; // always 1
    bool* started;
    bool* ok;                // written by the engine: whether the thread started
    unsigned long* threadId; // written by the engine: the new thread's id
    DURVComponent* component;
    DURVThreadFreeFunction function;
    void* argument;
};

DURV_ASSERT_SIZE(ComponentThreadBlock, 32);
DURV_ASSERT_OFFSET(ComponentThreadBlock, memberFunction, 8)
DURV_ASSERT_OFFSET(ComponentThreadBlock, started, 24)
DURV_ASSERT_SIZE(ComponentFreeThreadBlock, 64);
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, form, 8)
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, started, 16)
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, ok, 24)
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, threadId, 32)
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, component, 40)
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, function, 48)
DURV_ASSERT_OFFSET(ComponentFreeThreadBlock, argument, 56)

// The component's life cycle: start, sequential cycles, deaths, shutdown and clean-up.
#include <cstdint>
#include <exception>
#include <initializer_list>

#include "durv_atomic_field.h"
#include "durv_component.h"
#include "durv_deferred_passes.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_locked_places.h"
#include "durv_message_box.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_report.h"
#include "durv_thread.h"
#include "durv_wait_results.h"
#include "durv_yield_point.h"

using DURVPrivate::ModuleDeath;
using DURVPrivate::ModuleError;
using DURVPrivate::WaitTimeout;

namespace {

// Bits of definition->threadingModels. ApplyThreadingModels needs ThreadedModel for a threaded run
// and SequentialModel for a sequential one, so a model of 0x3 keeps whichever behaviour was saved.
constexpr int32_t ThreadedModel = 0x1;
constexpr int32_t SequentialModel = 0x2;
// Engine time a sequential-start engine waits for Birth of a threaded component.
constexpr long BirthTimeout = 3000000;
// Accurate time Shutdown waits for the dead bit.
constexpr long DeathTimeout = 10000000;

// Appended to the fatal reports that end a life but let the engine go on: unhandled integer,
// string, std::exception or other exceptions out of Birth or Core.
constexpr char const* CatchUpText = " Trying to catch up but the component might crash later.";

// Reaches the engine's own input fields (definition, read counters, reconnecting flag) that the
// public input type does not show.
DURVInputImplementation& Implementation(DURVInput* input) {
    return *static_cast<DURVInputImplementation*>(input);
}

// Reaches the engine's own output fields (definition, overflow count, FIFO monitor, buffer
// freeing) that the public output type does not show.
DURVOutputImplementation& Implementation(DURVOutput* output) {
    return *static_cast<DURVOutputImplementation*>(output);
}

// Whether a read of the input consumes its element. Wait4Next and sampling readers leave the
// element readable, so a cycle that looped while data is available would never end: they get
// one Core per cycle.
bool ReadsConsume(DURVInput* input) {
    // Read with an atomic load because the reader type may be written by another thread while a
    // cycle runs.
    int32_t const readerType = DURVPrivate::AtomicLoad(Implementation(input).definition.readerType);
    return readerType != Wait4NextReader && readerType != SamplingReader;
}

// Forgets what the component's input holds or reads. The component is dead: no read of its own
// runs any more.
void ForgetReads(DURVInputImplementation& input) DURV_NO_THREAD_SAFETY_ANALYSIS {
    // These counters hold the read nesting, the held elements and the subsampling count. Zeroing
    // them lets the next life start with nothing held and a fresh subsampling count.
    input.insideStartReading = 0;
    input.heldCount = 0;
    input.subsamplingCounter = 0;
}

} // namespace

void DURVComponent::Start() {
    {
        // The started bit is set under ioLock before any check. A second Start that arrives
        // meanwhile only publishes the state and returns.
        DURVMutexGuard io(ioLock);
        if (IsStarted()) {
            PublishState();
            return;
        }
        SetErrorState(false);
        SetStartedState(true);
    }
    DURV_YIELD_POINT();
    // componentLock is held through the whole start. A Dynamic pass waits for it, and
    // StoppedOnceItsStartIsDecided counts on it.
    DURVMutexGuard componentGuard(componentLock);
    // The checks run with the started bit set and the dead bit of the previous life still
    // standing. A failing check clears the started bit, and a waiting Set sees that.
    CheckRequiredProperties(componentGuard);
    AllocateOutputBuffers(componentGuard);
    perfCallCount = 0;
    periodCursor = 0;
    periodSum = 0;
    SetDyingState(false);
    killEvent.Reset();
    // Clearing the dead bit marks the start as past its checks. A Set polling in
    // StoppedOnceItsStartIsDecided stops waiting here.
    SetDeadState(false);
    deathEvent.Reset();
    // This must run before the branch below, because it may flip threaded when the model no longer
    // allows the saved behaviour.
    ApplyThreadingModels();
    if (threaded)
        StartThreaded(componentGuard);
    else
        StartSequential();
    PublishState();
}

void DURVComponent::CheckRequiredProperties(DURVMutexGuard& componentGuard) {
    DURVPropertyImplementation* unset = nullptr;
    // componentLock keeps the list as it is; a Set of another thread may clear mustBeSet.
    DURVListItem<DURVProperty*>* item =
        lastStandardProperty ? lastStandardProperty->Next() : properties.First();
    int remaining = properties.count - nbStandardProperties;
    for (; item && remaining > 0 && !unset; item = item->Next(), --remaining) {
        auto* property = static_cast<DURVPropertyImplementation*>(item->value);
        if (DURVPrivate::AtomicLoad(property->definition.mustBeSet))
            unset = property;
    }
    // The failed start is published and componentLock released before the error is raised, so the
    // report is not made under the lock.
    if (unset) {
        SetStartedState(false);
        SetErrorState(true);
        PublishState();
        componentGuard.Unlock();
        DURVStackedString<40> text("Unable to start component ");
        text += NameText();
        text += ". Its property ";
        text += unset->definition.name;
        text += " needs to be initialized.";
        DURVPrivate::KernelError(text.data, 1);
    }
}

void DURVComponent::AllocateOutputBuffers(DURVMutexGuard& componentGuard) {
    for (DURVOutput* output : FixedOutputs()) {
        DURVOutputImplementation& implementation = Implementation(output);
        try {
            // Each fixed output gets a buffer of its definition's size. A ModuleError releases
            // componentLock, clears the started bit and passes the error on.
            output->AllocOutputBuffer(implementation.definition.bufferSize, true);
        } catch (int code) {
            if (code != ModuleError)
                return;
            componentGuard.Unlock();
            SetStartedState(false);
            throw;
        }
        // The overflow count restarts only once that output's buffer is allocated.
        implementation.nbFifoOverflows = 0;
    }
}

void DURVComponent::ApplyThreadingModels() {
    int32_t const models = definition->threadingModels;
    // Example: a component saved threaded whose model is now only SequentialModel (0x2) becomes
    // sequential here. The threaded property is written back so that a save keeps the change.
    if (threaded && !(models & ThreadedModel)) {
        threaded = false;
        Report("Threaded behaviour is not allowed anymore for this component (its threading model "
               "may have changed since last save operation).",
               DURVSeverity::Warning, 0);
        DirectSet(*Property("threaded"), false);
    }
    // This test sees the result of the first one. A sequential component whose model is only
    // ThreadedModel (0x1) becomes threaded.
    if (!threaded && !(models & SequentialModel)) {
        threaded = true;
        Report("Sequential behaviour is not allowed anymore for this component (its threading "
               "model may have changed since last save operation).",
               DURVSeverity::Warning, 0);
        DirectSet(*Property("threaded"), true);
    }
}

void DURVComponent::StartThreaded(DURVMutexGuard& componentGuard) {
    // The new thread runs the component's life from here on. If it cannot be created, the start is
    // undone and published, and componentLock is released before the error.
    if (!DURV::CreateThread(DURVPrivate::ComponentMainThread, this)) {
        SetStartedState(false);
        SetErrorState(true);
        PublishState();
        componentGuard.Unlock();
        Error("Failed to start component main thread", 1, 0);
        return;
    }
    // Start waits for Birth, up to BirthTimeout of engine time, only when the engine starts its
    // components one after another. Otherwise it returns at once.
    if (!DURV::GetBoolProperty("Engine.sequentialStart", nullptr))
        return;
    try {
        // A timeout and a death at birth are reported as information, not raised. The start still
        // publishes its state.
        if (!Wait4Event(birthEvent, BirthTimeout))
            Report("Couldn't start. Birth didn't occur correctly (3s timeout).",
                   DURVSeverity::Information, 0);
    } catch (int code) {
        if (code == ModuleDeath)
            Report("Couldn't start. Birth didn't occur correctly (died at birth).",
                   DURVSeverity::Information, 0);
    }
}

void DURVComponent::StartSequential() {
    // 0 in primaryThreadID marks a sequential life; SequentialDeath writes -1 there.
    if (HasProperty("primaryThreadID"))
        DirectSet(*Property("primaryThreadID"), 0L);
    // lifeLock serialises Birth with every sequential Core, which writers' threads run under the
    // same lock.
    DURVMutexGuard life(lifeLock);
    try {
        dead = false;
        OneMoreLife();
        Birth();
        SetDeadState(false);
        PublishState();
        // Elements that reached the inputs before Birth ended are handled now, emptying one input
        // after another in FixedInputs order.
        DrainInputs();
    } catch (int code) {
        // ModuleDeath here follows a CommitSuicide that already finished the life under this lock.
        if (code == ModuleDeath)
            return;
        if (code == ModuleError) {
            DURV::ReportWarning((KindPrefix() + " (sequential) died due to an error.").data, 1);
            DieOfFault();
            return;
        }
        // For any other integer, the life is ended as DieOfFault does, except that the error bit
        // is left as it was.
        ReportFatal(KindPrefix() + " : Fatal error : Unhandled integer exception thrown." +
                    CatchUpText);
        SetDyingState(true);
        killEvent.Set();
        FinishSequentialLife();
        PublishState();
    } catch (...) {
        DieOfUnhandled();
    }
}

void DURVComponent::DrainInputs() {
    for (DURVInput* input : FixedInputs()) {
        sequentialInput = input;
        // The loop runs while the FIFO has data. An element that subsampling skips is read and
        // released inside SubsamplingLetsThrough, so the FIFO still moves on.
        while (input->DataAvailableInFIFO()) {
            if (!SubsamplingLetsThrough(*input, false))
                continue;
            PerformanceMonitoring();
            Core();
        }
    }
}

bool DURVComponent::SubsamplingLetsThrough(DURVInput& input, bool ownCycle) {
    DURVInputImplementation& implementation = static_cast<DURVInputImplementation&>(input);
    int32_t const subsampling = DURVPrivate::AtomicLoad(implementation.definition.subsampling);
    // Example with subsampling 3: at counter 0 and 1 an element is read and dropped; at counter 2
    // the counter resets to 0 and the element passes, so Core sees one element in three. Wait4Next
    // and sampling readers pass every time and leave the counter unchanged.
    if (implementation.subsamplingCounter < subsampling - 1) {
        int32_t const readerType = DURVPrivate::AtomicLoad(implementation.definition.readerType);
        if (readerType == Wait4NextReader || readerType == SamplingReader)
            return true;
        // A cycle on a writer's thread reads through the own-input calls, while the drain at start
        // uses the ordinary ones.
        if (ownCycle) {
            StartReadingOwnInput(input);
            StopReadingOwnInput(input);
        } else {
            StartReading(input);
            StopReading(input);
        }
        ++implementation.subsamplingCounter;
        return false;
    }
    implementation.subsamplingCounter = 0;
    return true;
}

void DURVComponent::RunCycles(DURVInput* input) {
    // This records which input drives the cycle that is about to run its Cores.
    sequentialInput = input;
    // A Core that commits suicide leaves the component dead: no further cycle runs.
    while (!dead) {
        // While the engine reconnects the input, reads give nothing and the old element stays
        // available: the cycle lets go of the input, which acknowledges as a read meeting the
        // flag does, and ends, so that the engine, which may need this writer's outputMutex,
        // can go on.
        if (Implementation(input).reconnecting.IsRaised()) {
            StopReadingOwnInput(*input);
            break;
        }
        if (!input->DataAvailableInFIFO())
            break;
        if (!SubsamplingLetsThrough(*input, true))
            continue;
        PerformanceMonitoring();
        Core();
        if (dead)
            break;
        // After each Core, every input's read is released, so the next turn of the loop sees the
        // next element of the FIFO.
        for (int i = 0; i < NbInputs(); ++i)
            StopReadingOwnInput(*Input(i));
        // Readers that do not consume get one Core per cycle, as ReadsConsume explains.
        if (!ReadsConsume(input))
            break;
    }
}

void DURVComponent::SequentialCore(DURVInput* input) {
    // The Core runs on a writer's thread under its outputMutex: what would wait behind it, or for
    // a change of the diagram, is refused here (durv_locked_places.h).
    DURVPrivate::LockedPlaceScope place(DURVPrivate::LockedPlace::SequentialCore);
    // The passes that the Core's Sets ask for run once lifeLock is given back, before the
    // writer's write returns: a pass takes componentLock, which comes before lifeLock.
    DURVPrivate::DeferredPasses passes;
    SequentialCoreUnderLifeLock(input);
    // The deferred passes run here, after SequentialCoreUnderLifeLock has given lifeLock back.
    passes.Finish();
}

void DURVComponent::SequentialCoreUnderLifeLock(DURVInput* input) {
    DURVMutexGuard life(lifeLock);
    // A write that arrives after the component died, or while it is dying, runs no Core.
    if (dead || IsDying())
        return;
    try {
        RunCycles(input);
    } catch (int code) {
        if (code == ModuleDeath)
            return;
        if (code == ModuleError) {
            DURV::ReportWarning((KindPrefix() + " (sequential) died due to an error.").data, 1);
            DieOfFault();
            return;
        }
        // Other integers, WaitTimeout among them, set the error bit and are rethrown to the writer
        // after lifeLock is released. The component stays alive.
        SetErrorState(true);
        life.Unlock();
        if (code == WaitTimeout) {
            DURVStackedString<40> text("Component ");
            text += NameText();
            text += " : Time out (deadlock?) on an input";
            DURVPrivate::KernelError(text.data, 1);
        }
        throw;
    } catch (char const* thrown) {
        ReportFatal(KindPrefix() + " : Fatal error : Unhandled string thrown: " + thrown +
                    CatchUpText);
        DieOfFault();
    } catch (...) {
        DieOfUnhandled();
    }
}

// The text goes both to a message box and to the error report.
void DURVComponent::ReportFatal(DURVStackedString<40> const& text) {
    DURVPrivate::MessageBox(text.data, 2, 2, true);
    DURV::ReportError(text.data, 0);
}

void DURVComponent::DieOfUnhandled() {
    try {
        // The bare throw rethrows the exception being handled, so this must only be called from
        // inside a catch block. It tells a std::exception, reported with its what() text, from
        // anything else.
        throw;
    } catch (std::exception const& e) {
        ReportFatal(KindPrefix() + " : Fatal error : Unhandled std::exception thrown: " + e.what() +
                    CatchUpText);
    } catch (...) {
        ReportFatal(KindPrefix() + " : Fatal error : Unhandled exception thrown." + CatchUpText);
    }
    DieOfFault();
}

void DURVComponent::DieOfFault() {
    // The caller holds lifeLock. FinishSequentialLife then runs Death and marks the component
    // dead.
    SetErrorState(true);
    SetDyingState(true);
    killEvent.Set();
    FinishSequentialLife();
}

void DURVComponent::FinishSequentialLife() {
    // dead is set first, so RunCycles and SequentialCoreUnderLifeLock stop. Death runs before
    // Die4Good publishes the dead bit.
    dead = true;
    LoseOneLife();
    Banzai();
    Wait4Death();
    CallDeath();
    Die4Good();
}

void DURVComponent::CallDeath() {
    // Every exception out of Death is caught and reported, so Die4Good always follows. A
    // ModuleError is reported at level 0, every other exception at level 2.
    auto report = [this](char const* text, int level) {
        DURVStackedString<40> message(NameText());
        message += text;
        DURVPrivate::Report(message.data, DURVSeverity::Error, level, true);
    };
    try {
        Death();
    } catch (int code) {
        if (code == ModuleError)
            report(": DURV::ErrorException thrown from Death(). Trying to catch up. The component "
                   "might crash later.",
                   0);
        else
            report(": unhandled integer exception thrown from Death(). Trying to catch up. The "
                   "component might crash later.",
                   2);
    } catch (std::exception const& e) {
        DURVStackedString<40> text(": unhandled std::exception thrown from Death() (");
        text += e.what();
        text += "). Trying to catch up. The component might crash later.";
        report(text.data, 2);
    } catch (...) {
        report(": unhandled exception thrown from Death(). Trying to catch up. The component might "
               "crash later.",
               2);
    }
}

void DURVComponent::SequentialDeath() {
    // A threaded component's death is left to its own thread.
    if (threaded)
        return;
    if (HasProperty("primaryThreadID"))
        DirectSet(*Property("primaryThreadID"), -1L);
    DURVMutexGuard life(lifeLock);
    // A set dead flag means the life already ended, by suicide or a fault, so Death does not run
    // twice.
    if (!dead)
        FinishSequentialLife();
}

void DURVComponent::CommitSuicide() {
    SetDyingState(true);
    killEvent.Set();
    // A threaded life ends by throwing ModuleDeath out to its thread. A sequential one finishes at
    // once and returns normally, and RunCycles sees dead after the Core.
    if (threaded)
        throw ModuleDeath;
    // The sequential cycle or start that runs this Core holds lifeLock already.
    FinishSequentialLife();
}

void DURVComponent::Die4Good() {
    for (DURVInput* input : FixedInputs()) {
        // Elements the component's reads still hold are released before it is declared dead.
        if (Implementation(input).heldCount.load() != 0)
            StopReading(*input);
    }
    DURVStackedString<40> text("Component ");
    text += NameText();
    text += " is dead.";
    DURVPrivate::Report(text.data, DURVSeverity::Information, 0, true);
    for (DURVProperty* property :
         {counterProperty, averagePeriodProperty, minPeriodProperty, maxPeriodProperty}) {
        if (property)
            DirectSet(*property, 0L);
    }
    perfCallCount = 0;
    periodCursor = 0;
    periodSum = 0;
    // One atomic step clears the dying and started bits and sets the dead bit, so no one sees the
    // component dead yet still started. The loop retries when another bit changed meanwhile.
    int32_t word = state.load();
    while (!state.compare_exchange_weak(word, (word & ~(DyingFlag | StartedFlag)) | DeadFlag)) {
    }
    // Resetting birthEvent makes a later sequential-start wait look for the next Birth.
    birthEvent.Reset();
    PublishState();
}

void DURVComponent::Shutdown() {
    // Die asks for the end; a sequential component dies on this thread. For a threaded one, the
    // loop polls for the dead bit for up to DeathTimeout of accurate time.
    Die();
    if (!threaded)
        SequentialDeath();
    long const begin = DURV::GetSystemAccurateTiming();
    while (!IsDead()) {
        // After the timeout there is only a warning. The clean-up below runs anyway, and
        // FreeBuffers allows for a writer that is still alive.
        if (DURV::GetSystemAccurateTiming() - begin > DeathTimeout) {
            DURVStackedString<40> text("Component ");
            text += NameText();
            text += " refuses to die after 10 seconds. The component model ";
            text += definition->modelName;
            text += " must be bugged.";
            DURVPrivate::Report(text.data, DURVSeverity::Warning, 1, true);
            break;
        }
        DURV_YIELD_POINT();
        DURV::Wait4AWhile();
    }
    // The order matters: readers are freed first, then CleanUp frees the slots, then the buffers
    // are freed.
    FreeReaders();
    CleanUp();
    FreeBuffers();
    PublishState();
}

void DURVComponent::CleanUp() {
    for (DURVInput* input : FixedInputs())
        ForgetReads(Implementation(input));
    for (DURVOutput* output : FixedOutputs()) {
        DURVIOMonitorImplementation* fifo = Implementation(output).monitor;
        DURVMutexGuard guard(fifo->mutex);
        // Each output's FIFO slots are marked Free under its monitor's mutex, and its handshake
        // event is reset, so the next life starts with empty outputs.
        for (DURVFastIOSlotItem* slot = fifo->slots.First(); slot; slot = slot->Next())
            slot->value.state = Free;
        fifo->handshakeEvent.Reset();
    }
    // Clearing the dying bit readies the next start. FreeBuffers sets it again if the component is
    // still not dead.
    SetDyingState(false);
}

void DURVComponent::FreeBuffers() {
    LetWalkedReadersReturn();
    // A component that outlived the death wait may still write into any slot of its outputs, all
    // of which the clean-up made Free: their blocks stay, and the dying bit, which the clean-up
    // cleared, is set again, so that its next write ends its life.
    bool const writerMayWrite = !IsDead();
    if (writerMayWrite)
        SetDyingState(true);
    // ioLock is held while walking every output, dynamic ones included, not only the fixed ones.
    DURVMutexGuard io(ioLock);
    for (DURVOutput* output : outputs) {
        if (writerMayWrite)
            Implementation(output).FreeBufferUnderLiveWriter();
        else
            Implementation(output).FreeBuffer();
    }
}

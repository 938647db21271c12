// The standard properties of modules, inputs and outputs: their definitions and callbacks.
#include "durv_action.h"
#include "durv_atomic_field.h"
#include "durv_engine_thread.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_module.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_property_callbacks.h"
#include "durv_report.h"
#include "durv_retired_slots.h"

namespace {

// A standard property: no unit, no subtype bits, never required before start, enumeration
// values locked. The definition owns the default.
DURVPropertyDefinition Standard(char const* name, DURVPropertyValue* defaultValue,
                                bool changeableWhileRunning, bool readOnly) {
    return DURVPropertyDefinition{name,
                                  defaultValue,
                                  nullptr,
                                  0,
                                  static_cast<uint8_t>(changeableWhileRunning ? 1 : 0),
                                  static_cast<uint8_t>(readOnly ? 1 : 0),
                                  1,
                                  0};
}

DURVPropertyValue* Integer(long value) {
    return new DURVPropertyValue(value);
}

// The short name of the input or output a special property belongs to: the full name without
// the module name and its dot in front and without the last dot and suffix at the end.
DURVStackedString<40> ElementNameOf(DURVModule& owner, DURVProperty& property) {
    DURVStackedString<40> const& fullName = property.Name();
    int end = fullName.length;
    while (end > 0 && fullName.data[end - 1] != '.')
        --end;
    int const suffixDot = end - 1;
    int const begin = owner.NameCopy().length + 1;
    if (suffixDot <= begin)
        return DURVStackedString<40>();
    return DURVStackedString<40>(suffixDot - begin, fullName.data + begin);
}

DURVInputImplementation& InputOf(DURVModule& owner, DURVProperty& property) {
    return static_cast<DURVInputImplementation&>(*owner.Input(ElementNameOf(owner, property).data));
}

DURVOutputImplementation& OutputOf(DURVModule& owner, DURVProperty& property) {
    return static_cast<DURVOutputImplementation&>(
        *owner.Output(ElementNameOf(owner, property).data));
}

int32_t IntegerOf(DURVProperty& property) {
    return static_cast<int32_t>(property.IntegerValue());
}

// Gives back every level of lock that the calling thread holds; the number of levels.
int ReleaseEveryLevel(DURVMutex2& lock) DURV_NO_THREAD_SAFETY_ANALYSIS {
    int levels = 0;
    for (; lock.HeldByCurrentThread(); ++levels)
        lock.Release();
    return levels;
}

void RetakeLevels(DURVMutex2& lock, int levels) DURV_NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < levels; ++i)
        lock.Lock();
}

// The levels of the owner's locks that the calling thread held.
struct HeldLevels {
    int value;
    int io;
};

// Gives back every level of the owner's valueLock and ioLock that the calling thread holds: the
// Set that runs the callback holds one of each, and the thread may hold more (a callback that
// sets another property, component code under ioLock).
HeldLevels ReleaseOwnerLocks(DURVModule& owner)
    DURV_RELEASE(owner.valueLock, owner.ioLock) DURV_NO_THREAD_SAFETY_ANALYSIS {
    int const value = ReleaseEveryLevel(owner.valueLock);
    return HeldLevels{value, ReleaseEveryLevel(owner.ioLock)};
}

// Takes the levels back, in the lock order.
void RetakeOwnerLocks(DURVModule& owner, HeldLevels levels)
    DURV_ACQUIRE(owner.ioLock, owner.valueLock) DURV_NO_THREAD_SAFETY_ANALYSIS {
    RetakeLevels(owner.ioLock, levels.io);
    RetakeLevels(owner.valueLock, levels.value);
}

// The owner's locks given back for a scope and taken again at its end: an engine call takes the
// engine's symbol-table lock, which comes before the module's locks. Whatever the thread did
// under them is open to other threads for the scope, as around a wait.
class DURV_SCOPED_CAPABILITY OwnerLocksReleased {
public:
    explicit OwnerLocksReleased(DURVModule& owner) DURV_RELEASE(owner.valueLock, owner.ioLock)
        : module(owner), levels(ReleaseOwnerLocks(owner)) {}
    ~OwnerLocksReleased() DURV_RELEASE() { RetakeOwnerLocks(module, levels); }
    OwnerLocksReleased(OwnerLocksReleased const&) = delete;
    OwnerLocksReleased& operator=(OwnerLocksReleased const&) = delete;

private:
    DURVModule& module;
    HeldLevels const levels;
};

bool IsFifoReaderType(int type) {
    return type >= FifoReader && type <= LastOrNextReader;
}

} // namespace

// Built at load time in this order; each frees its default at unload.
DURVPropertyDefinition DURVModule::PeriodicPropertyDefinition =
    Standard("periodic", new DURVPropertyValue(false), false, false);
DURVPropertyDefinition DURVModule::FifoSizePropertyDefinition =
    Standard("fifosize", Integer(16), true, false);
DURVPropertyDefinition DURVModule::IOSubsamplingPropertyDefinition =
    Standard("subsampling", Integer(1), true, false);
DURVPropertyDefinition DURVModule::ReaderTypePropertyDefinition =
    Standard("readerType", Integer(0), true, false);
DURVPropertyDefinition DURVModule::ProcessorPropertyDefinition =
    Standard("processor", Integer(-1), true, false);
DURVPropertyDefinition DURVModule::CounterPropertyDefinition =
    Standard("counter", Integer(0), false, true);
DURVPropertyDefinition DURVModule::NbPeriodsPropertyDefinition =
    Standard("nbPeriods", Integer(10), true, false);
DURVPropertyDefinition DURVModule::AveragePeriodPropertyDefinition =
    Standard("averagePeriod", Integer(0), false, true);
DURVPropertyDefinition DURVModule::MinPeriodPropertyDefinition =
    Standard("minPeriod", Integer(0), false, true);
DURVPropertyDefinition DURVModule::MaxPeriodPropertyDefinition =
    Standard("maxPeriod", Integer(0), false, true);
DURVPropertyDefinition DURVModule::ContextSwitchesPropertyDefinition =
    Standard("contextSwitches", Integer(0), false, true);
DURVPropertyDefinition DURVModule::CPULoadPropertyDefinition =
    Standard("CPULoad", Integer(0), false, true);

void DURVModule::SetProcessorProperty(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    int const processor = IntegerOf(property);
    for (DURVThread* thread : owner.threads)
        thread->SetProcessor(processor);
}

void DURVModule::GetPerfMonProperties(DURVProperty& property, void* value) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    int (DURVThread::*figure)() = nullptr;
    if (&property == owner.contextSwitchesProperty)
        figure = &DURVThread::GetContextSwitches;
    else if (&property == owner.cpuLoadProperty)
        figure = &DURVThread::GetCPULoad;
    else
        return;
    int64_t sum = 0;
    for (DURVThread* thread : owner.threads)
        sum += (thread->*figure)();
    *static_cast<long*>(value) = static_cast<long>((sum + 50) / 100);
}

void DURVModule::SetOutputSubsamplingProperty(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    DURVOutputImplementation& output = OutputOf(owner, property);
    int32_t const rate = IntegerOf(property);
    output.definition.outputSubsampling = rate;
    DURVMutexGuard guard(output.monitor->mutex);
    output.monitor->outputSubsampling = rate;
}

void DURVModule::SetOutputPeriodicProperty(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    OutputOf(owner, property).periodic = property.BoolValue() ? 1 : 0;
}

void DURVModule::SetInputSubsamplingProperty(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    DURVInputImplementation& input = InputOf(owner, property);
    int32_t const rate = IntegerOf(property);
    DURVPrivate::AtomicStore(input.definition.subsampling, rate);
    DURVInputImplementation::Fifo* fifo = input.fifo.load();
    if (IsFifoReaderType(DURVPrivate::AtomicLoad(input.definition.readerType)) && fifo != nullptr)
        fifo->SetSubsamplingRate(input.readerIndex.load(), rate);
}

void DURVModule::SetOutputFifoSizeProperty(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    if (owner.IsStarted()) {
        owner.Report("Cannot change the output fifo sizes while module is running.",
                     DURVSeverity::Error, 0);
        return;
    }
    DURVOutputImplementation& output = OutputOf(owner, property);
    int32_t const size = IntegerOf(property);
    // A slot that a reader still holds (a viewer showing the last image, made Free by the
    // shutdown's clean-up) leaves the FIFO rather than go with the old slots.
    if (!DURVPrivate::ReadyToReplaceSlots(output))
        DURVPrivate::KernelError(
            (DURVStackedString<40>("Cannot change the fifo size of output ") +
             ElementNameOf(owner, property).data +
             " while a slot of it is being written, or a reader holds a slot of its buffer.")
                .data,
            1);
    // Recorded once the slots are in place: a refusal keeps the size of the slots there are.
    output.monitor->ResetFifoSize(size);
    output.definition.fifoSize = size;
}

void DURVModule::SetInputReaderTypeProperty(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    DURVInputImplementation& input = InputOf(owner, property);
    int32_t const oldType = DURVPrivate::AtomicLoad(input.definition.readerType);
    int32_t const newType = IntegerOf(property);
    if (IsFifoReaderType(oldType)) {
        if (IsFifoReaderType(newType)) {
            DURVPrivate::AtomicStore(input.definition.readerType, newType);
            DURVInputImplementation::Fifo* fifo = input.fifo.load();
            if (fifo != nullptr) {
                fifo->SetReaderType(input.readerIndex.load(), newType);
                // The writer may be waiting for this reader alone: it looks at the slots again.
                if (oldType == NeverSkippingReader && newType != NeverSkippingReader)
                    fifo->writerWakeEvent.Set();
            }
        } else {
            property.IntegerValue() = oldType;
            DURV::ReportError((DURVStackedString<40>("Bad parameter: The input ") +
                               input.name.data +
                               " cannot be switched to SamplingReader or Wait4NextReader.")
                                  .data,
                              1);
        }
    } else if (newType != oldType) {
        property.IntegerValue() = oldType;
        DURV::ReportError((DURVStackedString<40>("Bad parameter: The input ") + input.name.data +
                           " is a SamplingReader or Wait4NextReader and cannot be switched to "
                           "FifoReader, NeverSkippingReader or LastOrNextReader")
                              .data,
                          1);
    }
    // The engine's time module offers an action that refreshes what it shows of an input.
    DURVStackedString<40> const inputName = input.name;
    OwnerLocksReleased unlocked(owner);
    EngineSymbolRecord* time = DURVPrivate::kernel->FindSymbol("Engine.time");
    if (time != nullptr && time->owner != nullptr &&
        time->owner->HasAction("refreshInputProperties"))
        time->owner->Action("refreshInputProperties")->DoIt(inputName.data);
}

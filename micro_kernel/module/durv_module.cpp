// The module object: construction with its standard properties, destruction and trivial
// virtuals.
#include "durv_module.h"

#include "durv_action.h"
#include "durv_engine_thread.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_lock_order.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_property_callbacks.h"

namespace {

// Unregisters every registered name, then deletes the elements and frees every list item.
// Unlocked: only the constructor and the destructor call it, when no other thread can reach
// the module.
void ReleaseElements(DURVModule& module) DURV_NO_THREAD_SAFETY_ANALYSIS {
    // Names are unregistered first, while the elements they were registered for still exist.
    for (DURVStackedString<40>& name : module.registeredNames)
        DURVPrivate::kernel->UnregisterSymbol(name.data);
    for (DURVAction* action : module.actions)
        delete action;
    for (DURVInput* input : module.inputs)
        delete input;
    for (DURVOutput* output : module.outputs)
        delete output;
    for (DURVProperty* property : module.properties)
        delete property;
    module.actions.Clear();
    module.properties.Clear();
    module.outputs.Clear();
    module.inputs.Clear();
    // The engine owns the thread objects, so this list is only emptied and its threads are never
    // deleted.
    module.threads.Clear();
    module.registeredNames.Clear();
}

} // namespace

DURVModule::DURVModule(const char* moduleName, bool performanceMonitoring, bool withProcessor)
    : DURVModuleBase(moduleName), processorProperty(nullptr), counterProperty(nullptr),
      nbPeriodsProperty(nullptr), averagePeriodProperty(nullptr), maxPeriodProperty(nullptr),
      minPeriodProperty(nullptr), contextSwitchesProperty(nullptr), cpuLoadProperty(nullptr),
      perfCallCount(0), periodCursor(0), lastCallTime(0), periodSum(0), sequentialInput(nullptr),
      inputCursor(nullptr), outputCursor(nullptr), propertyCursor(nullptr), actionCursor(nullptr),
      state(StartedFlag), lastErrorCode(0), threaded(false), killEvent(false, nullptr),
      deathEvent(false, nullptr), lives(0), nbStandardProperties(0), lastStandardProperty(nullptr) {
    // Each lock is ranked at its level for the lock-order checks and labelled with the module's
    // name.
    DURV_RANK_LOCK(&ioLock, DURVPrivate::LockLevel::IoLock, this, "ioLock", NameCopy().data);
    DURV_RANK_LOCK(&valueLock, DURVPrivate::LockLevel::ValueLock, this, "valueLock",
                   NameCopy().data);
    // NewProperty can throw ModuleError on a refused name or registration. ReleaseElements then
    // unregisters and deletes whatever was created before the throw.
    try {
        if (withProcessor) {
            // "processor" is created before the performance figures, so it comes first among the
            // standard properties when both are requested.
            processorProperty = NewProperty(ProcessorPropertyDefinition, nullptr);
            DURVPrivate::InstallCallbacks(*processorProperty, DURVPrivate::Standard::Processor);
        }
        if (performanceMonitoring) {
            counterProperty = NewProperty(CounterPropertyDefinition, nullptr);
            nbPeriodsProperty = NewProperty(NbPeriodsPropertyDefinition, nullptr);
            averagePeriodProperty = NewProperty(AveragePeriodPropertyDefinition, nullptr);
            minPeriodProperty = NewProperty(MinPeriodPropertyDefinition, nullptr);
            maxPeriodProperty = NewProperty(MaxPeriodPropertyDefinition, nullptr);
            contextSwitchesProperty = NewProperty(ContextSwitchesPropertyDefinition, nullptr);
            cpuLoadProperty = NewProperty(CPULoadPropertyDefinition, nullptr);
            // Of the seven performance properties, only these two get callbacks here; the other
            // five get none in this constructor.
            DURVPrivate::InstallCallbacks(*contextSwitchesProperty,
                                          DURVPrivate::Standard::ContextSwitches);
            DURVPrivate::InstallCallbacks(*cpuLoadProperty, DURVPrivate::Standard::CPULoad);
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        ReleaseElements(*this);
        throw;
    }
    // This counts only what this constructor created. With both flags set it is 1 + 7 = 8; with
    // neither it is 0. Elements added later by a subclass fall outside the count.
    nbStandardProperties = properties.count;
    lastStandardProperty = properties.Last();
}

DURVModule::~DURVModule() {
    ReleaseElements(*this);
}

// This is the "<kind>" part of the "<kind> <name>: <text>" prefix that Report writes.
const char* DURVModule::Kind() const {
    return "module";
}

// A plain module has no sequential cycle, so a sample delivered to it runs nothing.
void DURVModule::SequentialCore(DURVInput*) {}

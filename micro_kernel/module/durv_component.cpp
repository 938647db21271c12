// The component: construction, destruction, standard properties and their callbacks.
#include "durv_component.h"

#include <cstdint>

#include "durv_deferred_passes.h"
#include "durv_engine_thread.h"
#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_lock_order.h"
#include "durv_locked_places.h"
#include "durv_property.h"
#include "durv_property_callbacks.h"
#include "durv_report.h"

namespace {

// Also the value that the priority callback writes back in place of one out of range.
constexpr int32_t DefaultPriority = 128;
constexpr uint32_t HighestPriority = 255;

// The value a constructor writes straight into a property, without set or callback.
DURVPropertyValue& ValueOf(DURVProperty* property) {
    return static_cast<DURVPropertyImplementation*>(property)->value;
}

} // namespace

// Each default value is allocated once at static initialization. The constructor then overwrites
// the threaded, priority and autoStart values of each new component.
DURVPropertyDefinition DURVComponent::ThreadedPropertyDefinition{
    "threaded", new DURVPropertyValue(false), nullptr, 0, 0, 0, 1, 0};
DURVPropertyDefinition DURVComponent::PriorityPropertyDefinition{
    "priority", new DURVPropertyValue(static_cast<long>(DefaultPriority)), nullptr, 0, 1, 0, 1, 0};
DURVPropertyDefinition DURVComponent::AutoStartPropertyDefinition{
    "autoStart", new DURVPropertyValue(true), nullptr, 0, 1, 0, 1, 0};
DURVPropertyDefinition DURVComponent::VersionPropertyDefinition{
    "componentModelVersion", new DURVPropertyValue(""), nullptr, 0, 0, 1, 1, 0};
DURVPropertyDefinition DURVComponent::PrimaryThreadIDPropertyDefinition{
    "primaryThreadID", new DURVPropertyValue(-1L), nullptr, 0, 0, 1, 1, 0};

DURVComponent::DURVComponent(char const* componentName,
                             DURVComponentDefinition& componentDefinition)
    : DURVModule(componentName, true, true), definition(&componentDefinition),
      birthEvent(false, nullptr), inDynamic(false), dead(true), location{-1, -1, 0} {
    // The owner is the module: its ioLock and valueLock come after these two.
    DURV_RANK_LOCK(&componentLock, DURVPrivate::LockLevel::ComponentLock,
                   static_cast<DURVModule*>(this), "componentLock", NameCopy().data);
    DURV_RANK_LOCK(&lifeLock, DURVPrivate::LockLevel::LifeLock, static_cast<DURVModule*>(this),
                   "lifeLock", NameCopy().data);
    // Dead and not started before any element exists, so nothing created below sees a living
    // component.
    SetDeadState(true);
    SetStartedState(false);
    // The component's own name is its first registered name; a null name registers as empty.
    registeredNames.Append(DURVStackedString<40>(name ? name : ""));

    DURVProperty* property = DURVModule::NewProperty(ThreadedPropertyDefinition, nullptr);
    // Written without Set, so no callback runs; that is why threaded is copied by hand on the next
    // line. Callbacks are installed only after the initial value is in place.
    ValueOf(property) = DURVPropertyValue(componentDefinition.threaded);
    threaded = componentDefinition.threaded;
    DURVPrivate::InstallCallbacks(*property, DURVPrivate::Standard::Threaded);

    property = DURVModule::NewProperty(PriorityPropertyDefinition, nullptr);
    ValueOf(property) = DURVPropertyValue(static_cast<long>(componentDefinition.priority));
    DURVPrivate::InstallCallbacks(*property, DURVPrivate::Standard::Priority);

    property = DURVModule::NewProperty(AutoStartPropertyDefinition, nullptr);
    // Always true at construction, whatever the definition holds. No callback runs, so the state's
    // AutoStartFlag is not touched here.
    ValueOf(property) = DURVPropertyValue(true);
    DURVPrivate::InstallCallbacks(*property, DURVPrivate::Standard::AutoStart);

    property = DURVModule::NewProperty(VersionPropertyDefinition, nullptr);
    // A null version gives an empty string.
    property->StringValue() = componentDefinition.version ? componentDefinition.version : "";

    property = DURVModule::NewProperty(PrimaryThreadIDPropertyDefinition, nullptr);
    ValueOf(property) = DURVPropertyValue(-1L);

    // Taken after the five standard properties and before the model's, so these two mark where the
    // standard properties end.
    nbStandardProperties = properties.count;
    lastStandardProperty = properties.Last();

    // Counts compare as unsigned: the engine has replaced every -1 before it calls a factory.
    for (uint32_t i = 0; i < static_cast<uint32_t>(componentDefinition.nbProperties); ++i)
        DURVModule::NewProperty(componentDefinition.properties[i], nullptr);
    for (uint32_t i = 0; i < static_cast<uint32_t>(componentDefinition.nbInputs); ++i)
        NewInput(componentDefinition.inputs[i], nullptr);
    for (uint32_t i = 0; i < static_cast<uint32_t>(componentDefinition.nbOutputs); ++i)
        NewOutput(componentDefinition.outputs[i], nullptr);
    for (uint32_t i = 0; i < static_cast<uint32_t>(componentDefinition.nbActions); ++i)
        DURVModule::NewAction(componentDefinition.actions[i], nullptr);
    // Last: a constructor that throws runs no destructor to forget them.
    DURVPrivate::KeepLifeLocks(lifeLock, componentLock);
}

DURVComponent::~DURVComponent() {
    // Undoes KeepLifeLocks, which the constructor calls last.
    DURVPrivate::ForgetLifeLocks(lifeLock);
    DURVPrivate::DeferredPasses::Forget(*this);
    // A zero stamp stays zero. Any other value advances, with -1 jumping to 1 so the count skips
    // 0: -1 becomes 1, and 5 becomes 6.
    if (definition->stamp != 0)
        definition->stamp = definition->stamp == -1 ? 1 : definition->stamp + 1;
    if (!IsDead()) {
        DURVStackedString<40> text("The destructor of component ");
        text += name ? name : "";
        text += " was called though ";
        text += name ? name : "";
        text += " is still alive.";
        DURVPrivate::Report(text.data, DURVSeverity::Error, 1, true);
    }
}

const char* DURVComponent::Kind() const {
    return "component";
}

void DURVComponent::Set(DURVProperty& property, bool value) {
    SetThenDynamic(property, value);
}

void DURVComponent::Set(DURVProperty& property, long value) {
    SetThenDynamic(property, value);
}

void DURVComponent::Set(DURVProperty& property, double value) {
    SetThenDynamic(property, value);
}

void DURVComponent::Set(DURVProperty& property, DURVStackedString<40> const& value) {
    SetThenDynamic(property, value);
}

void DURVComponent::Set(DURVProperty& property, DURVEnumStruct const& value) {
    SetThenDynamic(property, value);
}

// The pass is asked for only after the module's Set returns, so a Set that throws asks for none.
// Finish either runs the pass here or leaves it to the outermost Set or Get of the thread.
template <typename Value> void DURVComponent::SetThenDynamic(DURVProperty& property, Value value) {
    DURVPrivate::DeferredPasses passes;
    DURVModule::Set(property, value);
    passes.AskPass(*this);
    passes.Finish();
}

void DURVComponent::Dynamic() {
    DynamicConfirm();
}

void DURVComponent::Birth() {}

void DURVComponent::Banzai() {}

void DURVComponent::Death() {}

DURVComponent::Point& DURVComponent::GetLocation() {
    return location;
}

void DURVComponent::SetLocation(Point const& point) {
    location = point;
}

void DURVComponent::SetThreadedPropertyCallback(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsValueLock(owner, property);
    // Only copies the flag into the module's field. It takes effect at the next start, which reads
    // threaded.
    owner.threaded = property.BoolValue();
}

void DURVComponent::SetPriorityPropertyCallback(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsIoLock(owner, property);
    long const value = property.IntegerValue();
    // The cast makes negatives huge: -1 becomes 4294967295 and is rejected like 300, while 0..255
    // pass.
    if (static_cast<uint32_t>(value) > HighestPriority) {
        // The property is reset to 128 before Error, so it holds a valid priority whatever Error
        // does.
        property.IntegerValue() = DefaultPriority;
        owner.Error("Invalid priority value. Component's priority should be set between 0 and 255.",
                    1, 0);
        return;
    }
    // Each thread the module has started is moved to the new priority at once.
    for (DURVThread* thread : owner.threads)
        thread->SetPriority(static_cast<int>(value));
}

void DURVComponent::SetAutoStartPropertyCallback(DURVProperty& property) {
    DURVModule& owner = *property.Owner();
    DURVPrivate::CallbackHoldsValueLock(owner, property);
    // Atomic bit operations change AutoStartFlag alone and keep every other bit of the state word.
    if (property.BoolValue())
        owner.state.fetch_or(AutoStartFlag);
    else
        owner.state.fetch_and(~AutoStartFlag);
    // The engine hears the new state under a copy of the name, taken now.
    DURVPrivate::kernel->SignalComponentState(owner.NameCopy().data, owner.GetState());
}

void DURVComponent::PublishState() {
    DURVPrivate::kernel->SignalComponentState(NameText(), GetState());
}

DURVStackedString<40> DURVComponent::KindPrefix() {
    DURVStackedString<40> prefix(Kind());
    // For a component named "cam", the prefix is "component cam".
    prefix += " ";
    prefix += NameText();
    return prefix;
}

bool DURV::KillComponent(DURVComponent& component) {
    // Passes a copy of the name, so the engine's answer concerns whatever component carries that
    // name when it looks.
    return DURV::KillComponent(component.NameCopy().data);
}

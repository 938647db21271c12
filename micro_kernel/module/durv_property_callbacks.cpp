// The standard properties with callbacks and the locks those need; the checks of the callbacks.
#include "durv_property_callbacks.h"

#include <iterator>

#include "durv_component.h"
#include "durv_element_name.h"
#include "durv_property.h"
#include "durv_report.h"

namespace {

using DURVPrivate::CallbackLocks;
using DURVPrivate::Standard;
using DURVPrivate::StandardProperty;

constexpr CallbackLocks IoLock = CallbackLocks::IoLockThenValueLock;
constexpr CallbackLocks ValueLock = CallbackLocks::ValueLock;

// In the order of Standard.
StandardProperty const standardProperties[] = {
    {DURVModule::ProcessorPropertyDefinition, DURVModule::SetProcessorProperty, nullptr, IoLock},
    {DURVModule::ContextSwitchesPropertyDefinition, nullptr, DURVModule::GetPerfMonProperties,
     IoLock},
    {DURVModule::CPULoadPropertyDefinition, nullptr, DURVModule::GetPerfMonProperties, IoLock},
    {DURVModule::IOSubsamplingPropertyDefinition, DURVModule::SetInputSubsamplingProperty, nullptr,
     IoLock},
    {DURVModule::ReaderTypePropertyDefinition, DURVModule::SetInputReaderTypeProperty, nullptr,
     IoLock},
    {DURVModule::IOSubsamplingPropertyDefinition, DURVModule::SetOutputSubsamplingProperty, nullptr,
     IoLock},
    {DURVModule::FifoSizePropertyDefinition, DURVModule::SetOutputFifoSizeProperty, nullptr,
     IoLock},
    {DURVModule::PeriodicPropertyDefinition, DURVModule::SetOutputPeriodicProperty, nullptr,
     IoLock},
    {DURVComponent::ThreadedPropertyDefinition, DURVComponent::SetThreadedPropertyCallback, nullptr,
     ValueLock},
    {DURVComponent::PriorityPropertyDefinition, DURVComponent::SetPriorityPropertyCallback, nullptr,
     IoLock},
    {DURVComponent::AutoStartPropertyDefinition, DURVComponent::SetAutoStartPropertyCallback,
     nullptr, ValueLock},
};

static_assert(std::size(standardProperties) == static_cast<size_t>(Standard::AutoStart) + 1,
              "one standard property for each value of Standard");

// Whether the installed callback is the one a standard property keeps in `which`, with callbacks
// that need ioLock.
template <typename Callback>
bool NeedsIoLock(Callback StandardProperty::*which, Callback installed) {
    for (StandardProperty const& standard : standardProperties) {
        if (standard.*which && standard.*which == installed)
            return standard.locks == IoLock;
    }
    return false;
}

// Reports a callback that runs without the locks it needs, and stops it.
[[noreturn]] void RefuseCallback(DURVProperty& property, char const* locks) {
    DURVPrivate::KernelError((DURVStackedString<40>("The callback of property ") +
                              DURVPrivate::NameCopy(property.Name()).data +
                              " runs without its module's " + locks + ".")
                                 .data,
                             1);
}

} // namespace

StandardProperty const& DURVPrivate::StandardPropertyOf(Standard which) {
    return standardProperties[static_cast<size_t>(which)];
}

void DURVPrivate::InstallCallbacks(DURVProperty& property, Standard which) {
    StandardProperty const& standard = StandardPropertyOf(which);
    if (standard.setCallback)
        property.SetSetCallback(standard.setCallback);
    if (standard.getCallback)
        property.SetGetCallback(standard.getCallback);
}

bool DURVPrivate::SetCallbackNeedsIoLock(DURVPropertyImplementation const& property) {
    return NeedsIoLock(&StandardProperty::setCallback, property.setCallback);
}

bool DURVPrivate::GetCallbackNeedsIoLock(DURVPropertyImplementation const& property) {
    return NeedsIoLock(&StandardProperty::getCallback, property.getCallback);
}

void DURVPrivate::CallbackHoldsIoLock(DURVModule& owner, DURVProperty& property) {
    if (!owner.ioLock.HeldByCurrentThread() || !owner.valueLock.HeldByCurrentThread())
        RefuseCallback(property, "ioLock and valueLock");
}

void DURVPrivate::CallbackHoldsValueLock(DURVModule& owner, DURVProperty& property) {
    if (!owner.valueLock.HeldByCurrentThread())
        RefuseCallback(property, "valueLock");
}

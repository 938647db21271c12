// The standard properties with callbacks and the locks those need; the checks of the callbacks.
#include "durv_property_callbacks.h"

#include "durv_component.h"
#include "durv_element_name.h"
#include "durv_property.h"
#include "durv_report.h"

namespace {

using DURVPrivate::CallbackLocks;
using DURVPrivate::StandardProperty;

// One entry for each value of Standard, in its order.
StandardProperty const standardProperties[] = {
#define DURV_STANDARD_PROPERTY(name, definition, setCallback, getCallback, locks)                  \
    {definition, setCallback, getCallback, CallbackLocks::locks},
#include "durv_standard_properties.def"
};

// Whether the installed callback is the one a standard property keeps in `which`, with callbacks
// that need ioLock.
template <typename Callback>
bool NeedsIoLock(Callback StandardProperty::*which, Callback installed) {
    for (StandardProperty const& standard : standardProperties) {
        if (standard.*which && standard.*which == installed)
            return standard.locks == CallbackLocks::IoLockThenValueLock;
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

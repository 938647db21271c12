// The standard properties that carry callbacks, with the locks each callback needs held, and the
// checks that keep a callback within the module's lock order.
#pragma once

#include "durv_module.h"
#include "durv_thread_annotations.h"

namespace DURVPrivate {

// What the module's Set or Get holds while it runs a property's callback: valueLock alone (the
// rule for every callback that a model installs itself), or ioLock then valueLock, for a callback
// that looks up the module's elements or walks its threads.
enum class CallbackLocks { ValueLock, IoLockThenValueLock };

// A standard property with callbacks: the definition the SDK makes it from, the callbacks it
// installs on it and the locks they need. The definition record has the engine's layout and no
// room for the flag, so the flag lives here, beside the definition.
struct StandardProperty {
    DURVPropertyDefinition& definition;
    void (*setCallback)(DURVProperty&);
    void (*getCallback)(DURVProperty&, void*);
    CallbackLocks locks;
};

// The standard properties with callbacks, of modules, inputs, outputs and components, in the
// order of their table (durv_standard_properties.def). The functions below are thread-safe:
// the table is constant, InstallCallbacks runs while the property is made, before any other
// thread can reach it, and the two checks run in the callback's own thread.
enum class Standard {
#define DURV_STANDARD_PROPERTY(name, definition, setCallback, getCallback, locks) name,
#include "durv_standard_properties.def"
};

StandardProperty const& StandardPropertyOf(Standard which);

// Installs the callbacks of the standard property on property.
void InstallCallbacks(DURVProperty& property, Standard which);

// Whether the Set (Get) of property takes ioLock before valueLock: its set-callback
// (get-callback) is that of a standard property whose callbacks need it.
bool SetCallbackNeedsIoLock(DURVPropertyImplementation const& property);
bool GetCallbackNeedsIoLock(DURVPropertyImplementation const& property);

// Said first by a callback of property that runs under its owner's ioLock and valueLock: the
// analysis then checks its body with both held. When the calling thread does not hold them (the
// callback was installed without its standard property, so the Set took valueLock alone), it is
// reported (severity 2, level 1) and ModuleError raised, before the callback could take ioLock out
// of order.
void CallbackHoldsIoLock(DURVModule& owner, DURVProperty& property)
    DURV_ASSERT_CAPABILITY(owner.ioLock, owner.valueLock);
// Said first by a callback that runs under valueLock alone: the analysis then refuses an ioLock
// that its body would take (ioLock comes first). Not held: reported and raised as above.
void CallbackHoldsValueLock(DURVModule& owner, DURVProperty& property)
    DURV_ASSERT_CAPABILITY(owner.valueLock);

} // namespace DURVPrivate

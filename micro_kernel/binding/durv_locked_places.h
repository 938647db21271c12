// The places where component code runs under locks of the package, and the calls they refuse
// (the table of durv_component.h).
#pragma once

class DURVMutex;

namespace DURVPrivate {

// A place of component code that holds locks of the package (durv_lock_order.h).
enum class LockedPlace {
    // A set- or get-callback: its module's valueLock, and ioLock for some.
    PropertyCallback,
    // Birth and the first cycles of a sequential start: the engine's symbol-table lock, taken
    // first, then componentLock and lifeLock.
    SequentialStart,
    // A sequential Core on a writer's thread: the writer's outputMutex and the component's
    // lifeLock; Banzai and Death too, when the Core's death ends the life there.
    SequentialCore,
    // Banzai and Death of a sequential component shut down: its lifeLock.
    SequentialDeath,
};

// What a refused call would take.
enum class LockedCall {
    // The engine's symbol-table lock: a read by name, a creation of an element, a removal of a
    // property or an action. It comes before every lock of the package, so a place may take it
    // only when its thread took it first (a sequential start).
    Symbols,
    // What the engine holds to change the diagram: connections (an output's outputMutex, which the
    // removal of an input or output may take to detach it) and the components' lives, which a
    // writer waits for under its outputMutex.
    Diagram,
};

// Marks the calling thread as in the place for its scope; places nest. Reentrant.
class LockedPlaceScope {
public:
    explicit LockedPlaceScope(LockedPlace place);
    ~LockedPlaceScope();
    LockedPlaceScope(LockedPlaceScope const&) = delete;
    LockedPlaceScope& operator=(LockedPlaceScope const&) = delete;

private:
    LockedPlace place_;
};

// The life locks of a component that this copy of the code made (its lifeLock, which its
// sequential start, Core and death hold, and its componentLock, which a start holds around
// them), kept from its construction to its destruction. A start or death that the other copy of
// the code runs raises no place of this copy: the locks its thread holds tell where it is.
// Thread-safe.
void KeepLifeLocks(DURVMutex const& lifeLock, DURVMutex const& componentLock);
void ForgetLifeLocks(DURVMutex const& lifeLock);
// Whether the calling thread holds the lifeLock of a component this copy made: it runs that
// component's sequential start, Core or death, in whichever copy of the code.
bool HoldsALifeLock();

// The name of a place the calling thread is in that refuses a call of that kind ("a sequential
// Core"), or null when none does. With no place of this copy raised, a thread that holds a
// component's life locks is in its sequential start (both held) or death (lifeLock alone): the
// other copy's Core raises this copy's place through its slot.
char const* RefusingPlace(LockedCall kind);
// When a place of the calling thread refuses the call: reports "<call> is refused in <place>"
// and why (severity 2, level 1) and returns true. call names what component code called.
bool RefusedHere(LockedCall kind, char const* call);
// RefusedHere, then ModuleError (int -5) raised when refused.
void RefuseHere(LockedCall kind, char const* call);

} // namespace DURVPrivate

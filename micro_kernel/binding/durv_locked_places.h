// The places where component code runs under locks of the package, and the calls they refuse
// (the table of durv_component.h).
#pragma once

class DURVMutex;

namespace DURVPrivate {

// A place of component code that holds locks of the package (durv_lock_order.h).
enum class LockedPlace {
    // A set- or get-callback: its module's valueLock, and ioLock for some.
    PropertyCallback,
    // Birth and the first cycles of a sequential start: componentLock and lifeLock. Known from
    // the locks the thread holds (RefusingPlace), as the engine's own Start may run it.
    SequentialStart,
    // A sequential Core on a writer's thread: the writer's outputMutex and the component's
    // lifeLock; Banzai and Death too, when the Core's death ends the life there.
    SequentialCore,
    // Banzai and Death of a sequential component shut down: its lifeLock. Known from the locks
    // the thread holds, as the engine's own Shutdown may run it.
    SequentialDeath,
    // A Dynamic pass made where its Set was made: componentLock of the component it re-declares.
    // Its creations and reads by name are allowed, whatever place the Set was made in (the
    // engine's symbol-table lock comes after the component's locks and the writer's); the changes
    // of the diagram that a place around it refuses stay refused.
    DynamicPass,
    // The removals that end a Dynamic pass, which the pass admitted itself: no detach among them
    // waits for a lock the thread holds.
    PassRemovals,
};

// What a refused call would take.
enum class LockedCall {
    // The engine's symbol-table lock: a read by name, a creation of an element, a removal of a
    // property or an action. It comes after ioLock and before valueLock (durv_lock_order.h).
    Symbols,
    // What the engine holds to change the diagram: connections (an output's outputMutex, which the
    // removal of an input or output may take to detach it) and the components' lives, which a
    // writer waits for under its outputMutex.
    Diagram,
};

// Marks the calling thread as in the place for its scope; places nest, and the innermost one
// decides whether a Dynamic pass allows the calls of symbols. Reentrant.
class LockedPlaceScope {
public:
    explicit LockedPlaceScope(LockedPlace place);
    ~LockedPlaceScope();
    LockedPlaceScope(LockedPlaceScope const&) = delete;
    LockedPlaceScope& operator=(LockedPlaceScope const&) = delete;

private:
    LockedPlace place_;
    int outer_; // the innermost place before this one, -1 when none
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
// Core"), or null when none does. Calls of symbols are allowed when the innermost place is a
// Dynamic pass, and every call in a pass's removals. When no place of this copy refuses, a thread
// that holds a component's life locks is in its sequential start (both held) or death (lifeLock
// alone), which the engine's copy of Start and Shutdown runs without raising a place of this copy.
char const* RefusingPlace(LockedCall kind);
// When a place of the calling thread refuses the call: reports "<call> is refused in <place>"
// and why (severity 2, level 1) and returns true. call names what component code called.
bool RefusedHere(LockedCall kind, char const* call);
// RefusedHere, then ModuleError (int -5) raised when refused.
void RefuseHere(LockedCall kind, char const* call);

} // namespace DURVPrivate

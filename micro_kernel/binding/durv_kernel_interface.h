// The engine's kernel interface: the one object through which the package reaches the host.
#pragma once

class DURVAction;
class DURVBaseClock;
class DURVComponent;
class DURVCondition;
class DURVEvent;
class DURVHMIKeysListener;
class DURVInput;
class DURVModule;
class DURVMutex;
class DURVMutex2;
class DURVOutput;
class DURVProperty;
class DURVSynchronizer;

// A symbol of the engine's symbol table as the package sees it: only its owner is read.
struct EngineSymbolRecord {
    DURVModule* owner;
};

// The engine's about object, handed back by value.
struct DURVAbout {
    char const* productName;
    char const* version;
};

// The engine's service for multi-event waits and time triggers. Only the engine creates one;
// the package fetches it anew with DURVKernelInterface::GetEventService() for each use.
// Thread-safe: any thread of the package calls it.
// The order of the operations is a contract with the engine's compiled code.
class EngineEventService {
public:
    virtual void ReservedSlot0() = 0;
    virtual void ReservedSlot1() = 0;
    // Sets the event when the accurate system time reaches `time` (microseconds) and raises
    // the event's trigger-pending flag.
    virtual void SetTrigger(DURVEvent* event, long time) = 0;
    // Cancels a pending trigger; no Set of the event happens after it returns.
    virtual void ResetTrigger(DURVEvent* event) = 0;
    virtual void ReservedSlot4() = 0;
    // Waits for any of n events: the 0-based index of a set event, or -3 once `timeout`
    // microseconds have passed (-1: no limit).
    virtual int Wait(int n, DURVEvent** events, long timeout) = 0;

protected:
    // Never deleted through this interface; a virtual destructor would shift the slots.
    ~EngineEventService() = default;
};

// The host engine's kernel interface. The engine implements it; the package never creates,
// copies or deletes one. The order and the count of the virtual operations are a contract with
// the engine at the level of the compiled code: each operation keeps its slot as listed in
// durv_kernel_slots.def, and the ReservedSlotN operations hold the places of operations the
// package never calls. There is no virtual destructor: it would shift every slot.
// Times are signed 64-bit microseconds; time speeds are per mille (1000 is real time).
// Thread-safe: the package calls it from any of its threads, and the engine serves each slot so.
class DURVKernelInterface {
public:
#define DURV_KERNEL_SLOT(slot, name, result, parameters) virtual result name parameters = 0;
#include "durv_kernel_slots.def"

protected:
    ~DURVKernelInterface() = default;
};

// Number of slots of the kernel interface's table.
constexpr int DURVKernelInterfaceSlotCount = 161;

namespace DURVPrivate {

// The slot numbers of the list, in its order.
inline constexpr int KernelSlotNumbers[] = {
#define DURV_KERNEL_SLOT(slot, name, result, parameters) slot,
#include "durv_kernel_slots.def"
};

constexpr bool KernelSlotsNumberedInOrder() {
    for (int i = 0; i < DURVKernelInterfaceSlotCount; ++i) {
        if (KernelSlotNumbers[i] != i)
            return false;
    }
    return true;
}

static_assert(sizeof KernelSlotNumbers / sizeof KernelSlotNumbers[0] ==
                  DURVKernelInterfaceSlotCount,
              "the kernel interface has 161 slots");
static_assert(KernelSlotsNumberedInOrder(), "each slot of the list carries its position");

// The package's kernel interface: null until DURVPckInit stores it, cleared by DURVPrivate::Exit.
// DURVPckInit runs on the engine thread before the package has other threads; every thread
// reads the pointer without a lock afterwards.
// No forwarder tests it: binding comes before every other use of the package.
extern DURVKernelInterface* kernel;
// Held by DURVPckInit and DURVPrivate::Exit for their whole run, so that an exit waits for a
// bind under way and a bind for an exit under way, and the two never meet at kernel. Recursive:
// the engine's Exit, which runs under it, may end the binding itself. Taken before every other
// lock of the package. Never destroyed: the loader's exit handlers may still end the binding.
extern DURVMutex2& DURVPckInit_Mutex;
} // namespace DURVPrivate

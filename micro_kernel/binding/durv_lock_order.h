// The package's lock order, and the two locks that belong to no object of the package: the leaf
// lock of the module records and the engine's time monitor as the analysis sees it.
//
// A thread that holds a lock of this list takes only locks further down it. For one module and
// its elements:
//   1. a component's componentLock: Start and the Dynamic pass. A Set of a living component
//      (started, not dead) takes it not at all (its pass would change nothing), so the Sets that
//      a component's own life makes under lifeLock, or while Start waits for a threaded Birth,
//      never wait for it. A Set made while a start has not yet got past its checks (started,
//      still dead) waits for them with no lock taken, bounded, and takes it once the start has
//      failed (durv_component_dynamic.cpp);
//   2. a component's lifeLock: the sequential start, cycles and death sequences. The Dynamic
//      passes that a sequential Core's Sets ask for wait until it is given back, at the end of
//      the Core's cycle (durv_deferred_passes.h);
//   3. the module's ioLock: element lists and their cursors, registered names, lives, threads;
//   4. an output's outputMutex: its connected inputs. The writer's thread holds it while it runs
//      the downstream sequential Cores (CallSequentialComponents), whose Sets, reads and Dynamic
//      passes take the locks below; the engine takes it to attach and detach inputs. So a
//      sequential Core may not change the diagram: an attach or detach takes an outputMutex,
//      maybe this one, which is not recursive, and a component's life may wait for this writer.
//      Under lifeLock (a sequential start, Core or death) the diagram calls of component code
//      are refused, and so are the removals of a Dynamic pass made there (durv_locked_places.h);
//   5. the engine's symbol-table lock: a read by name takes it first of its own locks and holds
//      it while the owner reads the value under valueLock (durv_engine_properties.h); the
//      engine takes it inside every registration and unregistration, which the package makes
//      under the module's ioLock, maybe in a Dynamic pass that a downstream sequential Core's
//      Set asked for under its writer's outputMutex. The package takes it nowhere else. What
//      holds valueLock (a property callback) makes no read by name and no creation
//      (durv_locked_places.h);
//   6. the module's valueLock: property values. A Set or Get takes ioLock before it when the
//      property's callbacks need it, as their standard property says (durv_property_callbacks.h);
//      made from a callback, whose thread holds valueLock alone, it gives valueLock back while it
//      takes ioLock, as a lookup of an element does (durv_value_lock_given_back.h). A Set made
//      from a callback leaves its Dynamic pass to the outermost Set or Get of its thread, which
//      runs it once its locks are given back (durv_deferred_passes.h);
//   7. a lock a caller hands to StartWriting, released as soon as the FIFO's mutex is held;
//   8. an input's inputMutex: the reconnection hand-shake;
//   9. a FIFO's mutex: slots and reader bookkeeping, never held across a wait. inputMutex and the
//      FIFO's mutex are never held together;
//  10. moduleRecordLock, the leaf: module names, the publication of element names, kept texts
//      (durv_element_name.h), and error records; nothing is taken under it. The locks of the
//      table of the components' life locks (durv_locked_places.h) and of the blocks kept for
//      outputs (durv_retired_slots.h) are leaves as well, never held with it.
// The engine's time monitor (timeMonitor) is taken by the timed waits. A sequential Core may wait
// while it holds locks 1, 2 and 4 (its own componentLock and lifeLock during a start, the
// writer's outputMutex); no timed wait of the SDK holds a lock from 3, 5, 6, 8 or 9, and under
// the monitor the package takes no lock but the leaf.
//
// Across modules the order runs down the diagram, which has no cycle of sequential modules: the
// writer's outputMutex (4) comes before the locks (1 to 10) of the downstream sequential modules
// whose Cores it runs. No thread takes an upstream module's lock while it holds a downstream
// module's: a Dynamic pass detaches the inputs it removes before it takes ioLock
// (durv_component_dynamic.cpp). RemoveInput itself detaches a still connected input under the
// caller's ioLock; a caller that may meet a running writer detaches first.
//
// What the lock checks of the test builds check (DURV_LOCK_RANKS, durv_lock_rank.h): every lock
// of the order carries its level (LockLevel): the stand-in engine's symbol-table lock and time
// monitor and the leaves with no owner, the others with their module as owner. A thread that
// takes one of them while it holds another of a level not before it, of the same module or when
// either has no owner, stops at once with both names and the places it took them. Two modules'
// locks of one level (or of any levels) may nest, down the diagram as above; the rank check
// cannot see the diagram and does not compare them. The lock graph does: it records, for each
// lock, the locks taken while it was held, across modules and threads, and stops the take that
// closes a cycle, naming the locks on it. A recursive lock the thread owns may be taken again;
// a plain lock taken again by its holder stops the thread, naming both places.
//
// What clang's analysis checks (-Wthread-safety-beta, the clang build of scripts/test):
// - the lock members carry this order as DURV_ACQUIRED_BEFORE / DURV_ACQUIRED_AFTER (1 to 4, 6,
//   8, 9, 10 and the time monitor between 4 and 10), so a function body that takes two of them
//   the wrong way round does not build. The check goes by declaration within one function: it
//   cannot tell an upstream module's outputMutex from a downstream one, so the order across
//   modules rests on the code, as above; 5 and 7 are not encoded;
// - every SDK property callback says first what it runs under (DURVPrivate::CallbackHoldsIoLock
//   or CallbackHoldsValueLock): its body is checked with those locks held, so an ioLock taken
//   under valueLock does not build, and at run time a callback that lacks them is stopped;
// - the guards that give locks back and take them again (OwnerLocksReleased, the time guards of
//   durv_time_guards.h) are scoped capabilities, so what runs in their scope is checked too.
#pragma once

#include "durv_lock_rank.h"
#include "durv_mutex.h"
#include "durv_thread_annotations.h"

// A lock of the engine as the analysis sees it: the package takes and gives it back only through
// the engine's calls.
class DURV_CAPABILITY("mutex") DURVEngineLock {};

namespace DURVPrivate {

// The levels of the rank check (durv_lock_rank.h), as numbered in the order above; the engine's
// time monitor comes between valueLock and inputMutex, and every leaf lock of the package (the
// module records' lock, the table of life locks) takes the leaf's level.
enum class LockLevel {
    ComponentLock = 1,
    LifeLock,
    IoLock,
    OutputMutex,
    SymbolTable,
    ValueLock,
    TimeMonitor,
    InputMutex,
    FifoMutex,
    Leaf
};

// The leaf lock of every module's name (DURVModuleBase::name), of the names of its elements as
// their renames publish them, of the texts the renames keep (durv_element_name.h) and of its
// error record (lastErrorCode, lastErrorText). One for all modules: their layout, fixed by the
// engine, has no room for one each. Held only to copy or swap those fields and to keep or take
// back a text; whoever holds it calls nothing that takes a lock.
extern DURVMutex& moduleRecordLock;

// The engine's time monitor, which the timed waits hold while they plan a wait and arm the
// engine's time-state condition (durv_time_guards.h).
extern DURVEngineLock timeMonitor DURV_ACQUIRED_BEFORE(moduleRecordLock);

} // namespace DURVPrivate

// The reconnection hand-shake of an input, between the thread that drives it (the engine, which
// re-attaches the input, or a component's shutdown, which pulls the readers of its outputs out
// of their reads) and the input's reading thread. The input's `reconnecting` flag says that it is
// under way (DURVReconnectionFlag, durv_reconnection_flag.h); inputMutex (8 above) guards
// insideStartReading and is never held with the FIFO's mutex. In order:
//   1. The driver resets acknowledgeEvent and raises the flag (a shutdown holding inputMutex).
//   2. The engine sets interruptEvent, a shutdown only when the reader holds slots or is inside
//      a read: a reader waiting for data wakes.
//   3. The reader lets go of the slots it holds (the FIFO's mutex, with inputMutex free), then
//      sets acknowledgeEvent, and a threaded reader polls the flag every 10 ms (holding
//      inputMutex when it acknowledges on its way into or out of a read) until it is lowered,
//      or until its module is told to die. A sequential reader acknowledges and returns: it runs
//      in a writer's thread, under an outputMutex the engine may need; its reads give nothing
//      while the flag is raised. No reader marks itself inside a read while the flag is raised.
//   4. The driver waits for acknowledgeEvent when it interrupted the reader (the engine within
//      its time-out, a shutdown without limit, with inputMutex free), does its work, and lowers
//      the flag without taking inputMutex, which the polling reader may hold.
//   5. After a shutdown's walk, its FreeBuffers (the package's copy) waits, about a second at
//      most, until no reader of its outputs is inside a read with no armed wait and inputMutex
//      free: a reader that acknowledged from inside its read looks at the flag only every 10 ms,
//      and a walk that raised it again before that look would wait for it for good
//      (durv_component_reader_release.cpp). It holds ioLock and an outputMutex for each look,
//      takes inputMutex only by a try, and holds nothing while it sleeps.

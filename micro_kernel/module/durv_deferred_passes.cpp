// The Dynamic passes deferred to the outermost level of each thread, and the table of the passes
// owed to each component.
#include "durv_deferred_passes.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "durv_component.h"
#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_locked_places.h"
#include "durv_pass_thread.h"
#include "durv_ranked_mutex.h"
#include "durv_report.h"
#include "durv_symbol_table_lock.h"
#include "durv_yield_point.h"

namespace {

// The passes of one component that the levels of the threads hold.
struct Owed {
    int asked = 0; // outermost levels that hold a pass not begun
    int begun = 0; // passes begun by a level and not over yet
    int drops = 0; // the drops of the owed passes, by shutdowns, since the entry was made
    int kept = 0;  // of the passes asked, those that the component's shutdown makes (HandOn)
    bool askedNotLive = false; // a pass owed was asked while the component was not running
};

// Whether the component runs a life that no shutdown has begun to end.
bool Live(DURVComponent const& component) {
    return component.IsStarted() && !component.IsDying();
}

// What the beginning of an owed pass tells.
struct Begun {
    int drops = 0;         // the entry's drops then
    bool askedLive = true; // every pass owed then was asked while the component was live
};

// The owed passes of every component, under a lock held only to read or change the table (a
// leaf: nothing is taken under it). Never destroyed: a thread may end its run of Cores while the
// process ends. Entries exist only while a pass is owed or runs, so an unloaded package leaves
// nothing of the table on the heap. A level keeps the address of its component only as a key: it
// calls the component only after it has begun its pass in the table, under the engine's
// symbol-table lock, which the engine holds while it deletes a component; the destructor awaits
// a pass begun all the same.
struct OwedTable {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the owed passes' table lock"};
    std::condition_variable passEnded;
    std::map<DURVComponent const*, Owed> owed;
};

OwedTable& Table() {
    static DURVLasting<OwedTable> table;
    return *table;
}

void ForgetIfIdle(OwedTable& table, std::map<DURVComponent const*, Owed>::iterator entry) {
    if (entry->second.asked == 0 && entry->second.begun == 0)
        table.owed.erase(entry);
}

// Whether a pass of the component is owed, for now.
bool StillOwed(DURVComponent const& component) {
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto entry = table.owed.find(&component);
    return entry != table.owed.end() && entry->second.asked > 0;
}

// Whether a pass of the component is still owed; it is then begun, and *begun tells what the
// entry held.
bool BeginOwed(DURVComponent const& component, Begun* begun) {
    DURV_YIELD_POINT();
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto entry = table.owed.find(&component);
    if (entry == table.owed.end() || entry->second.asked == 0)
        return false;
    begun->drops = entry->second.drops;
    begun->askedLive = !entry->second.askedNotLive;
    if (--entry->second.asked == 0)
        entry->second.askedNotLive = false;
    entry->second.kept = std::min(entry->second.kept, entry->second.asked);
    ++entry->second.begun;
    return true;
}

// Hands the passes of a level that ends under locks of the other copy of the code to the pass
// thread, but for those of a component whose own sequential death the thread runs (its lifeLock
// without its componentLock: the other copy's Shutdown). The pass thread could begin those before
// the death ends, where they would change nothing, or come after the shutdown has dropped them:
// they stay owed, kept for the shutdown, which makes one as it ends, as this copy would have made
// it as the death ended. An entry with a pass owed means that the component's destructor has not
// dropped it yet: the component is there to be asked.
void HandOn(std::vector<DURVComponent*> passes) {
    {
        OwedTable& table = Table();
        std::lock_guard<DURVRankedMutex> lock(table.mutex);
        auto const keptForTheShutdown = [&table](DURVComponent* component) {
            auto entry = table.owed.find(component);
            if (entry == table.owed.end() || entry->second.asked == 0 ||
                !component->lifeLock.HeldByCurrentThread() ||
                component->componentLock.HeldByCurrentThread())
                return false;
            entry->second.kept = std::min(entry->second.kept + 1, entry->second.asked);
            return true;
        };
        passes.erase(std::remove_if(passes.begin(), passes.end(), keptForTheShutdown),
                     passes.end());
    }
    if (!passes.empty())
        DURVPrivate::HandToPassThread(std::move(passes));
}

// Owes the component once more the pass begun, as one kept for its shutdown: asked while the
// component did not run, the pass met it started again, where it would change nothing.
void KeepForTheShutdown(DURVComponent const& component) {
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    Owed& owed = table.owed.find(&component)->second;
    ++owed.asked;
    owed.kept = std::min(owed.kept + 1, owed.asked);
    owed.askedNotLive = true;
}

// Whether a shutdown has dropped the component's passes since the one begun with that count.
bool DroppedSince(DURVComponent const& component, int drops) {
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    return table.owed.find(&component)->second.drops != drops;
}

void EndBegun(DURVComponent const& component) {
    OwedTable& table = Table();
    {
        std::lock_guard<DURVRankedMutex> lock(table.mutex);
        auto entry = table.owed.find(&component);
        --entry->second.begun;
        ForgetIfIdle(table, entry);
    }
    table.passEnded.notify_all();
}

// why ends the text: " while another error passed on", or empty on the pass thread.
void ReportFailedPass(DURVComponent& component, char const* why) {
    DURVStackedString<40> text("Component ");
    text += component.NameText();
    text += ": a Dynamic pass asked for by a Set failed";
    text += why;
    text += ".";
    DURVPrivate::Report(text.data, DURVSeverity::Error, 1, true);
}

constexpr char const* WhileAnotherPassedOn = " while another error passed on";

// Runs the passes still owed, in order, whatever the ones before raise. With reportAll null, the
// first exception is returned and the later ones reported as raised while it passed on; else
// each one is reported, its text ending in reportAll. Handed passes run on the pass thread, a
// moment after their Sets.
std::exception_ptr RunOwed(std::vector<DURVComponent*> const& passes, char const* reportAll,
                           bool handed) {
    std::exception_ptr first;
    for (DURVComponent* component : passes) {
        // A pass no longer owed (its component may be gone, and the engine with it at the end)
        // asks the engine for nothing.
        if (!StillOwed(*component))
            continue;
        // The engine deletes a component under its symbol-table lock, and a pass takes that lock
        // first: begun under it, the pass ends before the component's destructors begin.
        DURVPrivate::SymbolTableLock symbols;
        Begun begun;
        if (!BeginOwed(*component, &begun))
            continue;
        // A pass asked for while the component ran changes nothing while it runs, and a level
        // that ends after a shutdown of it has begun runs nothing either: a handed pass, which
        // runs a moment after its Set, may meet that shutdown under way (its state changes
        // without componentLock), so it is not run at all.
        if (handed && begun.askedLive) {
            EndBegun(*component);
            continue;
        }
        try {
            // A shutdown drops the passes owed to the component, and the one begun here is
            // dropped with them until it holds componentLock: a thread that stalls after the
            // beginning must not run it on the component that the shutdown has stopped.
            DURVMutexGuard pass(component->componentLock);
            if (!DroppedSince(*component, begun.drops)) {
                // Started since its Set (its shutdown may have begun): the elements follow the
                // value once this life ends.
                if (!begun.askedLive && component->IsStarted())
                    KeepForTheShutdown(*component);
                else
                    component->CallDynamic();
            }
        } catch (...) {
            if (reportAll)
                ReportFailedPass(*component, reportAll);
            else if (first)
                ReportFailedPass(*component, WhileAnotherPassedOn);
            else
                first = std::current_exception();
        }
        EndBegun(*component);
    }
    return first;
}

// The outermost level of the thread, which holds the passes; a plain pointer, as thread-local
// objects with destructors would keep the package from being unloaded.
thread_local DURVPrivate::DeferredPasses* outermost = nullptr;

} // namespace

DURVPrivate::DeferredPasses::DeferredPasses(Around around) : around_(around) {
    if (outermost == nullptr)
        outermost = this;
}

DURVPrivate::DeferredPasses::~DeferredPasses() {
    if (outermost != this)
        return;
    outermost = nullptr;
    RunPasses(true);
}

void DURVPrivate::DeferredPasses::AskPass(DURVComponent& component) {
    std::vector<DURVComponent*>& passes = outermost->passes_;
    bool const listed = std::find(passes.begin(), passes.end(), &component) != passes.end();
    if (!listed)
        passes.push_back(&component);
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    // A listed component whose pass is no longer owed had it dropped by a shutdown or its
    // destructor (a new component may have its address now), or begun by another thread's level:
    // this Set asks anew. While one is owed, it runs after this Set, whichever level begins it.
    Owed& owed = table.owed[&component];
    if (!listed || owed.asked == 0)
        ++owed.asked;
    if (!Live(component))
        owed.askedNotLive = true;
}

void DURVPrivate::DeferredPasses::Finish() {
    if (outermost != this)
        return;
    outermost = nullptr;
    if (std::exception_ptr raised = RunPasses(false))
        std::rethrow_exception(raised);
}

std::exception_ptr DURVPrivate::DeferredPasses::RunPasses(bool unwinding) {
    std::vector<DURVComponent*> passes = std::move(passes_);
    if (passes.empty())
        return nullptr;
    // Locks that the other copy of the code holds around this level are given back where no code
    // of this copy runs: the passes go to the pass thread, which waits for them.
    if (around_ == Around::AnotherCopysWriter || HoldsALifeLock()) {
        HandOn(std::move(passes));
        return nullptr;
    }
    return RunOwed(passes, unwinding ? WhileAnotherPassedOn : nullptr, false);
}

void DURVPrivate::DeferredPasses::RunHanded(std::vector<DURVComponent*> passes) {
    RunOwed(passes, "", true);
}

bool DURVPrivate::DeferredPasses::DropOwed(DURVComponent const& component) {
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    auto entry = table.owed.find(&component);
    if (entry == table.owed.end())
        return false;
    // A pass asked while the component did not run, and still owed, is made by the shutdown: the
    // component started before a level began it, and its Set must have it.
    bool const kept =
        entry->second.kept > 0 || (entry->second.askedNotLive && entry->second.asked > 0);
    entry->second.asked = 0;
    entry->second.kept = 0;
    entry->second.askedNotLive = false;
    ++entry->second.drops;
    ForgetIfIdle(table, entry);
    return kept;
}

void DURVPrivate::DeferredPasses::DropOwedAndAwaitBegun(DURVComponent const& component) {
    DURV_YIELD_POINT();
    OwedTable& table = Table();
    std::lock_guard<DURVRankedMutex> lock(table.mutex);
    table.mutex.Wait(table.passEnded, [&] {
        auto entry = table.owed.find(&component);
        if (entry == table.owed.end())
            return true;
        entry->second.asked = 0;
        entry->second.kept = 0;
        if (entry->second.begun != 0)
            return false;
        table.owed.erase(entry);
        return true;
    });
}

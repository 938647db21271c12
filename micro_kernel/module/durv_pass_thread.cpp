// The pass thread: a queue of handed passes and the one thread that runs them.
#include "durv_pass_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "durv_deferred_passes.h"
#include "durv_lasting.h"
#include "durv_lock_order.h"
#include "durv_ranked_mutex.h"
#include "durv_report.h"
#include "durv_severity.h"

namespace {

// The passes handed and not taken yet, under a leaf lock. Never destroyed: a late thread may still
// hand passes at process exit; empty, it holds nothing on the heap.
struct Queue {
    DURVRankedMutex mutex{static_cast<int>(DURVPrivate::LockLevel::Leaf),
                          "the pass thread's queue lock"};
    std::condition_variable handed;
    std::vector<DURVComponent*> passes;
    std::thread thread;
    bool stopped = false;
    bool running = false; // the thread runs passes it took from the queue
    bool left = false;    // the thread has left its loop
};

// How long the package's end waits for a pass under way: at the end of the process one may wait
// for a lock that the exiting thread holds.
constexpr std::chrono::seconds StopWait{2};

Queue& Passes() {
    static DURVLasting<Queue> queue;
    return *queue;
}

void RunHandedPasses() {
    Queue& queue = Passes();
    for (;;) {
        std::vector<DURVComponent*> passes;
        {
            std::lock_guard<DURVRankedMutex> lock(queue.mutex);
            queue.mutex.Wait(queue.handed, [&] { return queue.stopped || !queue.passes.empty(); });
            if (queue.stopped) {
                queue.left = true;
                queue.handed.notify_all();
                return;
            }
            passes.swap(queue.passes);
            queue.running = true;
        }
        DURVPrivate::DeferredPasses::RunHanded(std::move(passes));
        std::lock_guard<DURVRankedMutex> lock(queue.mutex);
        queue.running = false;
        queue.handed.notify_all();
    }
}

void ReportDropped(char const* why) {
    DURVPrivate::Report(why, DURVSeverity::Error, 1, true);
}

// Stops the thread at the package's unload, when no component is left to owe a pass, or at the
// end of the process, where passes still handed are dropped: the thread ends after the pass it
// runs. A pass that the end of the process waits for too long, or that ends the process itself
// on the thread, leaves the thread to the process's end.
struct Stopper {
    ~Stopper() {
        Queue& queue = Passes();
        std::thread thread;
        bool left = true;
        {
            std::lock_guard<DURVRankedMutex> lock(queue.mutex);
            queue.stopped = true;
            queue.passes.clear();
            DURVGiveBackWhenEmpty(queue.passes);
            queue.handed.notify_all();
            thread.swap(queue.thread);
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                left = queue.mutex.WaitFor(queue.handed, StopWait, [&] { return queue.left; });
        }
        if (!thread.joinable())
            return;
        if (left && thread.get_id() != std::this_thread::get_id()) {
            thread.join();
            return;
        }
        thread.detach();
        if (!left)
            ReportDropped("The pass thread still runs a Dynamic pass at the package's end: it is "
                          "left to the end of the process.");
    }
} stopper;

} // namespace

void DURVPrivate::HandToPassThread(std::vector<DURVComponent*> passes) {
    Queue& queue = Passes();
    char const* dropped = nullptr;
    {
        std::lock_guard<DURVRankedMutex> lock(queue.mutex);
        if (queue.stopped) {
            dropped = "Dynamic passes asked for at the package's unload were dropped.";
        } else if (!queue.thread.joinable()) {
            try {
                queue.thread = std::thread(RunHandedPasses);
            } catch (std::system_error const&) {
                dropped = "Dynamic passes were dropped: no thread could be started to run them.";
            }
        }
        if (!dropped)
            queue.passes.insert(queue.passes.end(), passes.begin(), passes.end());
    }
    // The report calls the engine: not under the queue's lock, a leaf.
    if (dropped) {
        ReportDropped(dropped);
        return;
    }
    queue.handed.notify_one();
}

void DURVPrivate::AwaitIdlePassThread() {
    Queue& queue = Passes();
    std::lock_guard<DURVRankedMutex> lock(queue.mutex);
    queue.mutex.Wait(queue.handed,
                     [&] { return queue.stopped || (queue.passes.empty() && !queue.running); });
}

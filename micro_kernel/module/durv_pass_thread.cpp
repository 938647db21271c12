// The pass thread: a queue of handed passes and the one thread that runs them.
#include "durv_pass_thread.h"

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
};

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
            if (queue.stopped)
                return;
            passes.swap(queue.passes);
        }
        DURVPrivate::DeferredPasses::RunHanded(std::move(passes));
    }
}

void ReportDropped(char const* why) {
    DURVPrivate::Report(why, DURVSeverity::Error, 1, true);
}

// Stops the thread at the package's unload, when no component is left to owe a pass, or at the
// end of the process, where passes still handed are dropped: the thread ends after the pass it
// runs.
struct Stopper {
    ~Stopper() {
        Queue& queue = Passes();
        std::thread thread;
        {
            std::lock_guard<DURVRankedMutex> lock(queue.mutex);
            queue.stopped = true;
            queue.passes.clear();
            DURVGiveBackWhenEmpty(queue.passes);
            thread.swap(queue.thread);
        }
        queue.handed.notify_all();
        if (thread.joinable())
            thread.join();
    }
} stopper;

} // namespace

void DURVPrivate::HandToPassThread(std::vector<DURVComponent*> passes) {
    Queue& queue = Passes();
    {
        std::lock_guard<DURVRankedMutex> lock(queue.mutex);
        if (queue.stopped) {
            ReportDropped("Dynamic passes asked for at the package's unload were dropped.");
            return;
        }
        if (!queue.thread.joinable()) {
            try {
                queue.thread = std::thread(RunHandedPasses);
            } catch (std::system_error const&) {
                ReportDropped("Dynamic passes were dropped: no thread could be started to run "
                              "them.");
                return;
            }
        }
        queue.passes.insert(queue.passes.end(), passes.begin(), passes.end());
    }
    queue.handed.notify_one();
}

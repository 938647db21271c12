// HostEventService: the stand-in engine's multi-event waits and time triggers.
#pragma once

#include <pthread.h>
#include <thread>
#include <vector>

#include "durv_kernel_interface.h"

class HostClock;

// Waits on several DURVEvent objects with one waiting thread per calling thread, registered in
// each event's waiter array so that DURVEvent::Set wakes it; all on POSIX mutexes and conditions.
// Triggers set their event from a trigger thread once the clock's accurate time reaches their
// time; ResetTrigger waits for a trigger being fired, so that no Set follows its return.
// Every event's waiter array is kept in one global order (addresses), so that DURVEvent::Set,
// which locks the waiters in array order, never locks two waiters in opposite orders.
// Thread-safe. Lock order: lock_, then an event's mutex; an event's mutex, then the waiting
// threads' mutexes in address order; statsLock_ is a leaf.
class HostEventService final : public EngineEventService {
public:
    // Reads accurate time from `clock`, which must outlive the service; installs itself as the
    // clock's advance listener.
    explicit HostEventService(HostClock& clock);
    ~HostEventService();
    HostEventService(const HostEventService&) = delete;
    HostEventService& operator=(const HostEventService&) = delete;

    void ReservedSlot0() override {}
    void ReservedSlot1() override {}
    void SetTrigger(DURVEvent* event, long time) override;
    void ResetTrigger(DURVEvent* event) override;
    void ReservedSlot4() override {}
    // n above 0 events, none null (an event may appear twice); otherwise -4.
    int Wait(int n, DURVEvent** events, long timeout) override;

    // For tests: the times of the pending triggers, in no particular order.
    std::vector<long> TriggerTimes() const;
    // For tests: waits up to `timeout` microseconds until `count` calls of Wait in all have
    // blocked; true when they have. A Set after this returns wakes those waits.
    bool AwaitBlockedWaits(long count, long timeout) const;
    // For tests: the number of calls of Wait that have blocked so far.
    long BlockedWaits() const;
    // Called after the clock's manual time moved: returns once every trigger due at the new time
    // has been fired.
    void AccurateTimeAdvanced();

private:
    struct Trigger {
        DURVEvent* event;
        long time;
    };

    void TriggerLoop();
    // Index of the due trigger with the earliest time, or -1; and the earliest time of all.
    int DueTrigger(long now, long* earliest) const;
    bool HasTrigger(const DURVEvent* event) const;
    void CountBlockedWait();

    HostClock& clock_;

    // Guards the fields up to processedEpoch_.
    mutable pthread_mutex_t lock_;
    // Signalled on every change of the triggers, of firing_ and of the epochs; monotonic.
    pthread_cond_t changed_;
    std::vector<Trigger> triggers_;
    // The event whose Set the trigger thread is calling, or null.
    DURVEvent* firing_ = nullptr;
    bool stopping_ = false;
    // Manual accurate-time moves announced, and moves whose due triggers have been fired.
    long epoch_ = 0;
    long processedEpoch_ = 0;

    // Guards blockedWaits_; monotonic condition.
    mutable pthread_mutex_t statsLock_;
    mutable pthread_cond_t statsChanged_;
    long blockedWaits_ = 0;

    std::thread triggerThread_;
};

// Test fixture for the condition tests: a manual-clock host and the mutex a condition waits with.
#pragma once

#include <gtest/gtest.h>

#include "durv_mutex.h"
#include "manual_clock_host.h"

class ConditionFixture : public testing::Test {
protected:
    // Whether no thread holds the mutex (a waiter must leave it free while it waits).
    bool MutexIsFree() {
        if (!mutex.TryLock()) {
            return false;
        }
        mutex.Release();
        return true;
    }

    ManualClockHost host;
    DURVMutex mutex;
};

// Clock and keys-listener registration with the engine.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_base_clock.h"
#include "durv_hmi_keys_listener.h"
#include "host_kernel.h"
#include "virtual_slot.h"

namespace {

// Records the clock and listener calls in order; gives clock ids 7, 8, 9...
class RecordingKernel : public HostKernel {
public:
    // Install runs in the constructor, so this host is bound before any clock or listener that the
    // test builds tries to register with it.
    RecordingKernel() { Install(); }
    // Writes the id through clockId before logging it, and hands out ids from nextId. The first
    // registration gets 7 and the next gets 8, so the expected call lists can name each one.
    void RegisterClock(DURVBaseClock* clock, unsigned char* clockId) override {
        *clockId = nextId++;
        calls.push_back("register " + std::string(clock->GetClockName()) + " " +
                        std::to_string(*clockId));
    }
    void UnregisterClock(DURVBaseClock* clock) override {
        calls.push_back("unregister " + std::string(clock->GetClockName()));
    }
    // Logs the clock id with the speed, which shows the registration the clock passed on. In the
    // first test that is 500 with id 8, the id given after the rename.
    void SetAbsoluteTimeSpeed(int speed, int clockId) override {
        calls.push_back("speed " + std::to_string(speed) + " " + std::to_string(clockId));
    }
    // Always answers 250, which differs from the 500 the test sets. This proves that the clock's
    // getter asks the engine and does not return a value it stored itself.
    int GetAbsoluteTimeSpeed() override { return 250; }
    void RegisterHMIKeysListener(DURVHMIKeysListener*) override { calls.push_back("listen"); }
    void UnregisterHMIKeysListener(DURVHMIKeysListener*) override { calls.push_back("unlisten"); }

    std::vector<std::string> calls;
    // Has the same type as the clock id that RegisterClock writes. It starts at 7, so the ids seen
    // in the logs are never zero.
    unsigned char nextId = 7;
};

// Its time operations do nothing, so only the base class's registration behaviour is exercised.
class TestClock : public DURVBaseClock {
public:
    using DURVBaseClock::DURVBaseClock;
    long ClockCurrentTime() override { return 0; }
    void ClockSetCurrentTime(long) override {}
    void ClockStart() override {}
    void ClockStop() override {}
};

class TestListener : public DURVHMIKeysListener {
public:
    using DURVHMIKeysListener::DURVHMIKeysListener;
    void KeysChanged(int) override {}
};

using Calls = std::vector<std::string>;

TEST(DURVBaseClock, RegistersForItsLifeAndRenamesThroughTheEngine) {
    RecordingKernel kernel;
    {
        // Construction registers "A" at once and gets id 7.
        TestClock clock("A");
        EXPECT_EQ(clock.GetClockID(), 7);
        // Renaming unregisters under the old name, then registers under the new one. The clock
        // takes the next id, 8, as its own.
        clock.RenameClock("B");
        EXPECT_EQ(clock.GetClockID(), 8);
        EXPECT_STREQ(clock.GetClockName(), "B");
        clock.SetAbsoluteTimeSpeed(500);
        EXPECT_EQ(clock.GetAbsoluteTimeSpeed(), 250);
        EXPECT_FALSE(clock.IsSynchronizable());
        EXPECT_FALSE(clock.IsReplayable());
    }
    // The last "unregister B" comes from the destructor at the end of the inner scope, after the
    // speed call that carried id 8.
    EXPECT_EQ(kernel.calls, (Calls{"register A 7", "unregister A", "register B 8", "speed 500 8",
                                   "unregister B"}));
}

// The engine calls clocks and listeners through their virtual tables.
TEST(DURVBaseClock, VirtualOperationsSitInTheEnginesOrder) {
    struct Case {
        char const* name;
        int slot;
        int actual;
    };
    // Slots 5 and 6 of the clock are not checked here.
    Case const cases[] = {
        {"Register", 0, SlotOf(&DURVBaseClock::Register)},
        {"Unregister", 1, SlotOf(&DURVBaseClock::Unregister)},
        {"IsSynchronizable", 2, SlotOf(&DURVBaseClock::IsSynchronizable)},
        {"IsReplayable", 3, SlotOf(&DURVBaseClock::IsReplayable)},
        {"ClockCurrentTime", 4, SlotOf(&DURVBaseClock::ClockCurrentTime)},
        {"ClockStop", 7, SlotOf(&DURVBaseClock::ClockStop)},
        // After the destructor's two entries.
        {"KeysChanged", 2, SlotOf(&DURVHMIKeysListener::KeysChanged)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.slot);
    }
}

// Renaming goes through the virtual Register and Unregister; construction and destruction
// call the engine directly.
class OverridingClock : public TestClock {
public:
    // Logs into the kernel's own vector, so the overrides' entries and the engine's entries
    // interleave in one ordered list.
    OverridingClock(char const* clockName, Calls& log) : TestClock(clockName), calls(log) {}
    void Register() override {
        calls.push_back("own register");
        TestClock::Register();
    }
    void Unregister() override {
        calls.push_back("own unregister");
        TestClock::Unregister();
    }
    Calls& calls;
};

TEST(DURVBaseClock, OnlyRenamingAsksTheOverrides) {
    RecordingKernel kernel;
    {
        OverridingClock clock("A", kernel.calls);
        clock.RenameClock("B");
    }
    // The list has no "own register" before "register A 7" and no "own unregister" after it. Only
    // the rename passes through the overrides.
    EXPECT_EQ(kernel.calls, (Calls{"register A 7", "own unregister", "unregister A", "own register",
                                   "register B 8", "unregister B"}));
}

TEST(DURVBaseClock, NullNameIsEmpty) {
    RecordingKernel kernel;
    TestClock clock(nullptr);
    EXPECT_STREQ(clock.GetClockName(), "");
    clock.RenameClock(nullptr);
    EXPECT_STREQ(clock.GetClockName(), "");
    // A null name reads back as an empty string, so each log entry has two spaces where the name
    // would be.
    EXPECT_EQ(kernel.calls, (Calls{"register  7", "unregister ", "register  8"}));
}

TEST(DURVHMIKeysListener, RegistersOnDemandAndAlwaysUnregisters) {
    RecordingKernel kernel;
    { TestListener now(true); }
    EXPECT_EQ(kernel.calls, (Calls{"listen", "unlisten"}));
    kernel.calls.clear();
    {
        TestListener later(false);
        // With false, nothing reaches the engine until Register is called. Destruction still
        // unregisters it.
        EXPECT_TRUE(kernel.calls.empty());
        later.Register();
    }
    EXPECT_EQ(kernel.calls, (Calls{"listen", "unlisten"}));
}

} // namespace

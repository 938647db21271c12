// Reads over several inputs, and synchronised reads, through host-connected outputs.
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "async_run.h"
#include "durv_condition2.h"
#include "durv_thrown_by.h"
#include "module_io_rig.h"

namespace {

// Two outputs of the writer, each connected to one input of the reader.
struct TwoInputRig : ModuleRig {
    explicit TwoInputRig(int type0 = FifoReader, int type1 = FifoReader, int subsampling0 = 1,
                         int size0 = 8) {
        out[0] = &AddOutput(writer, "a", size0);
        out[1] = &AddOutput(writer, "b", 8);
        in[0] = &AddInput(reader, "x", type0, subsampling0);
        in[1] = &AddInput(reader, "y", type1);
        connected = connections.Connect(*out[0], *in[0]) && connections.Connect(*out[1], *in[1]);
    }

    bool Armed(int i) { return out[i]->monitor->readerCondition->waiting[in[i]->readerIndex] != 0; }
    // Neither input is left inside a read or with an armed wait.
    bool Idle() {
        return !Armed(0) && !Armed(1) && !in[0]->insideStartReading && !in[1]->insideStartReading;
    }

    DURVOutputImplementation* out[2];
    DURVInputImplementation* in[2];
    DURVInput* inputs[2] = {nullptr, nullptr};
    bool connected;

    DURVInput** Inputs() {
        inputs[0] = in[0];
        inputs[1] = in[1];
        return inputs;
    }

    // The timestamp StartReading (MsgStartReading when message) on both inputs gives.
    long Read(bool message, int* answered) {
        return StampOf(message ? reader.MsgStartReading(2, Inputs(), answered)
                               : reader.StartReading(2, Inputs(), answered));
    }
};

// MsgStartReading reads as StartReading does on a threaded module.
TEST(ModuleMultiReading, DeliversWhicheverInputHasData) {
    for (bool message : {false, true}) {
        SCOPED_TRACE(message);
        TwoInputRig rig;
        ASSERT_TRUE(rig.connected);
        int answered = -9;
        auto read = RunAsync([&] { return rig.Read(message, &answered); });
        ASSERT_TRUE(rig.AwaitBlockedWaits(1));
        rig.Publish(*rig.out[1], 7);
        ASSERT_TRUE(Finishes(read));
        EXPECT_EQ(read.get(), 7);
        EXPECT_EQ(answered, 1);
        EXPECT_TRUE(rig.Idle());

        // Data at once on the first input: the second is never armed.
        rig.Publish(*rig.out[0], 8);
        EXPECT_EQ(rig.Read(message, &answered), 8);
        EXPECT_EQ(answered, 0);
        EXPECT_TRUE(rig.Idle());
    }
}

TEST(ModuleMultiReading, InputSubsamplingCountsAcrossCalls) {
    for (bool message : {false, true}) {
        SCOPED_TRACE(message);
        TwoInputRig rig(FifoReader, FifoReader, 2);
        ASSERT_TRUE(rig.connected);
        for (long t = 1; t <= 4; ++t) {
            rig.Publish(*rig.out[0], t);
        }
        int answered = -9;
        EXPECT_EQ(rig.Read(message, &answered), 2);
        EXPECT_EQ(rig.Read(message, &answered), 4);
        EXPECT_EQ(answered, 0);
    }
}

TEST(ModuleMultiReading, MsgStartReadingLimitsAndSequentialModules) {
    TwoInputRig rig;
    ASSERT_TRUE(rig.connected);
    int answered = -9;
    // Both limits have the same text in the message-aware form.
    DURVEvent* events[33] = {};
    for (auto [n, nEvents] : {std::pair{2, 33}, std::pair{33, 0}}) {
        SCOPED_TRACE(n);
        rig.kernel.ClearReports();
        EXPECT_EQ(ThrownBy([&, n = n, nEvents = nEvents] {
                      rig.reader.MsgStartReading(n, rig.Inputs(), &answered, nEvents, events);
                  }),
                  -5);
        auto reports = rig.kernel.Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].text, "MsgStartReading can't wait on more than 32 events "
                                   "simultaneously.");
        EXPECT_EQ(reports[1].text, "module reader: Failed to start reading on multiple inputs");
    }

    // A sequential module gets nothing and no answer, where StartReading reads its cycle input.
    rig.reader.threaded = false;
    rig.reader.sequentialInput = rig.in[1];
    rig.Publish(*rig.out[1], 8);
    answered = -9;
    EXPECT_EQ(rig.Read(true, &answered), -1);
    EXPECT_EQ(answered, -9);
    EXPECT_EQ(rig.Read(false, &answered), 8);
    EXPECT_EQ(answered, 1);

    // Dying: the message-aware read still gives null at once; the other raises ModuleDeath.
    rig.reader.Die();
    answered = -9;
    EXPECT_EQ(rig.Read(true, &answered), -1);
    EXPECT_EQ(answered, -9);
    EXPECT_EQ(ThrownBy([&] { rig.Read(false, &answered); }), 0xDEAD);
}

TEST(ModuleMultiReading, ExtraEventsAndKillEndTheWait) {
    TwoInputRig rig;
    ASSERT_TRUE(rig.connected);
    DURVEvent extra[2] = {{false, nullptr}, {false, nullptr}};
    DURVEvent* events[2] = {&extra[0], &extra[1]};
    int answered = -9;
    extra[1].Set();
    EXPECT_EQ(rig.reader.StartReading(2, rig.Inputs(), &answered, 2, events), nullptr);
    EXPECT_EQ(answered, 3);
    EXPECT_TRUE(rig.Idle());

    auto killed = RunAsync(
        [&] { return ThrownBy([&] { rig.reader.StartReading(2, rig.Inputs(), &answered); }); });
    ASSERT_TRUE(rig.AwaitBlockedWaits(1));
    rig.reader.Die();
    ASSERT_TRUE(Finishes(killed));
    EXPECT_EQ(killed.get(), 0xDEAD);
    // Death passes through: the reads stay armed, inside, until the module's clean-up.
    EXPECT_TRUE(rig.Armed(0) && rig.Armed(1));
    EXPECT_TRUE(rig.in[0]->insideStartReading && rig.in[1]->insideStartReading);
}

// A refusal ends the read where it stands: an input armed before the refused one stays inside
// the read until its next read.
TEST(ModuleMultiReading, RefusalsAreReportedAndLeaveEarlierReadsArmed) {
    struct Case {
        char const* what;
        int type1;
        int nEvents;
        char const* first;
        bool firstArmed;
    };
    Case const cases[] = {
        {"sampling reader", SamplingReader, 0,
         "module reader: StartReading on multiple inputs is not possible with SamplingReader "
         "inputs. reader.y is a SamplingReader input.",
         true},
        {"too many events", FifoReader, 33,
         "StartReading can't wait on more than 32 events simultaneously.", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TwoInputRig rig(FifoReader, c.type1);
        ASSERT_TRUE(rig.connected);
        int answered = -9;
        DURVEvent* events[33] = {};
        EXPECT_EQ(ThrownBy([&] {
                      rig.reader.StartReading(2, rig.Inputs(), &answered, c.nEvents, events);
                  }),
                  -5);
        auto reports = rig.kernel.Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].text, c.first);
        EXPECT_EQ(reports[1].text, "module reader: Failed to start reading on multiple inputs");
        EXPECT_EQ(rig.Armed(0), c.firstArmed);
        EXPECT_EQ(rig.in[0]->insideStartReading != 0, c.firstArmed);
        EXPECT_FALSE(rig.Armed(1) || rig.in[1]->insideStartReading);

        rig.Publish(*rig.out[0], 3);
        EXPECT_EQ(StampOf(rig.reader.StartReading(1, rig.Inputs(), &answered)), 3);
        EXPECT_FALSE(rig.in[0]->insideStartReading);
    }
}

// The writer takes back the slot whose publish woke the reader before the reader takes it: the
// FIFO's fatal report, then the read's, and the read fails where it stands.
TEST(ModuleMultiReading, ASlotTakenBackAfterTheWakeUpFailsTheRead) {
    TwoInputRig rig(FifoReader, FifoReader, 1, 1);
    ASSERT_TRUE(rig.connected);
    auto& fifo = *rig.out[0]->monitor;
    int answered = -9;
    // Holds the reader between arming the first input and arming the second.
    DURVMutexGuard second(rig.in[1]->inputMutex);
    auto read = RunAsync(
        [&] { return ThrownBy([&] { rig.reader.StartReading(2, rig.Inputs(), &answered); }); });
    ASSERT_TRUE(Eventually([&] {
        DURVMutexGuard guard(fifo.mutex);
        return rig.Armed(0);
    }));
    auto* slot = fifo.StartWriting(nullptr);
    ASSERT_NE(slot, nullptr);
    fifo.PublishStep(slot, false); // sets the reader's event
    slot = fifo.StartWriting(nullptr);
    ASSERT_NE(slot, nullptr);
    second.Unlock();
    ASSERT_TRUE(Finishes(read));
    EXPECT_EQ(read.get(), -5);
    auto reports = rig.kernel.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "DURVFastIO fatal error : Trouble with a FIFO reader. Couldn't find "
                               "its data (X1). Please contact the technical support team.");
    EXPECT_EQ(reports[1].text, "module reader: Failed to start reading on multiple inputs");
    EXPECT_TRUE(rig.in[0]->insideStartReading);
    EXPECT_TRUE(rig.Armed(1) && rig.in[1]->insideStartReading);
    fifo.PublishStep(slot, true);
}

TEST(ModuleMultiReading, ReconnectionOfOneInputUnderTheRead) {
    TwoInputRig rig;
    ASSERT_TRUE(rig.connected);
    auto& third = AddOutput(rig.writer, "c", 4);
    int answered = -9;
    auto read =
        RunAsync([&] { return StampOf(rig.reader.StartReading(2, rig.Inputs(), &answered)); });
    ASSERT_TRUE(rig.AwaitBlockedWaits(1));
    EXPECT_TRUE(rig.connections.Reconnect(*rig.in[0], &third, GenerousWaitMicroseconds));
    rig.Publish(third, 5);
    ASSERT_TRUE(Finishes(read));
    EXPECT_EQ(read.get(), 5);
    EXPECT_EQ(answered, 0);
}

// An input under reconnection that holds nothing is left out of the read, unacknowledged, while
// the other inputs are read.
TEST(ModuleMultiReading, AnInputUnderReconnectionHoldingNothingIsLeftOut) {
    TwoInputRig rig;
    ASSERT_TRUE(rig.connected);
    rig.in[0]->reconnecting.Raise();
    rig.Publish(*rig.out[1], 7);
    int answered = -9;
    EXPECT_EQ(StampOf(rig.reader.StartReading(2, rig.Inputs(), &answered)), 7);
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(rig.Idle());
    EXPECT_EQ(rig.in[0]->acknowledgeEvent.Wait(0), -3);
    rig.in[0]->reconnecting.Lower();
}

TEST(ModuleMultiReading, SequentialModulesReadTheirCycleInputOnly) {
    TwoInputRig rig;
    ASSERT_TRUE(rig.connected);
    rig.reader.threaded = false;
    rig.Publish(*rig.out[0], 1);
    rig.Publish(*rig.out[1], 2);
    int answered = -9;
    EXPECT_EQ(rig.reader.StartReading(2, rig.Inputs(), &answered), nullptr);
    EXPECT_EQ(answered, -1);
    rig.reader.sequentialInput = rig.in[1];
    EXPECT_EQ(StampOf(rig.reader.StartReading(2, rig.Inputs(), &answered)), 2);
    EXPECT_EQ(answered, 1);
    // Nothing more: the wait that the read armed stays until the input's next read.
    EXPECT_EQ(rig.reader.StartReading(2, rig.Inputs(), &answered), nullptr);
    EXPECT_TRUE(rig.Armed(1));
    EXPECT_FALSE(rig.in[1]->insideStartReading);
    EXPECT_EQ(rig.reader.StartReading(0, rig.Inputs(), &answered), nullptr);
    EXPECT_EQ(answered, -1);
}

TEST(ModuleSynchroReading, CollectsElementsWithMatchingTimestamps) {
    constexpr long Far = 9000000000000000000;
    struct Case {
        long tolerance;
        std::vector<long> first;  // published on the first input
        std::vector<long> second; // published on the second input
        long result;
        std::vector<long> set;
    };
    Case const cases[] = {
        {0, {100}, {100}, 100, {100, 100}},
        // 90 is older than the set: read again; 110 becomes the reference.
        {0, {100, 110}, {90, 110}, 110, {110, 110}},
        {15, {100}, {110}, 100, {100, 110}},
        // 120 is too far from 100: the set is rebuilt around it.
        {15, {100, 130}, {120, 135}, 120, {130, 120}},
        // Timestamps far apart: their spread must not overflow into a match.
        {1, {-Far, Far}, {Far}, Far, {Far, Far}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.result);
        TwoInputRig rig;
        ASSERT_TRUE(rig.connected);
        for (long t : c.first) {
            rig.Publish(*rig.out[0], t);
        }
        for (long t : c.second) {
            rig.Publish(*rig.out[1], t);
        }
        DURVIOElt* set[2] = {};
        EXPECT_EQ(rig.reader.SynchroStartReading(2, rig.Inputs(), set, c.tolerance), c.result);
        EXPECT_EQ((std::vector<long>{StampOf(set[0]), StampOf(set[1])}), c.set);
    }
}

TEST(ModuleSynchroReading, CancelAndRefusals) {
    for (bool clearing : {true, false}) {
        SCOPED_TRACE(clearing);
        TwoInputRig rig;
        ASSERT_TRUE(rig.connected);
        rig.Publish(*rig.out[0], 100);
        DURVEvent cancel(true, nullptr);
        DURVIOElt* set[2] = {};
        const long result = clearing
                                ? rig.reader.SynchroStartReading(2, rig.Inputs(), set, 0, &cancel)
                                : rig.reader.SynchroStartReading2(2, rig.Inputs(), set, 0, &cancel);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(StampOf(set[0]), clearing ? -1 : 100);
        EXPECT_EQ(set[1], nullptr);
    }

    struct Case {
        int n;
        long tolerance;
        char const* text;
    };
    Case const cases[] = {
        {0, 0, "module reader: The number of inputs cannot be negative."},
        {257, 0,
         "module reader: Can't SynchroStartRead on more than 256 inputs simultaneously. Sorry."},
        {2, -1, "module reader: synchroTolerance cannot be negative"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        TwoInputRig rig;
        DURVIOElt* set[2] = {};
        EXPECT_THROW(rig.reader.SynchroStartReading(c.n, rig.Inputs(), set, c.tolerance), int);
        ASSERT_EQ(rig.kernel.Reports().size(), 1u);
        EXPECT_EQ(rig.kernel.Reports()[0].text, c.text);
    }
}

} // namespace

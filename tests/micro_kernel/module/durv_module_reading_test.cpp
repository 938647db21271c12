// Reads of one input through a real output and input connected by the stand-in host.
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "async_run.h"
#include "durv_condition2.h"
#include "durv_thrown_by.h"
#include "host_reader_registration.h"
#include "module_io_rig.h"

namespace {

// Timestamps of the slots that reader r holds, oldest first.
std::vector<long> HeldBy(DURVOutputImplementation& output, int r) {
    std::vector<long> held;
    DURVMutexGuard guard(output.monitor->mutex);
    for (auto* item = output.monitor->slots.Last(); item; item = item->Prev()) {
        if (item->value.readingMask & (1u << r)) {
            held.push_back(item->value.element.timestamp);
        }
    }
    return held;
}

std::vector<long> StampsOf(DURVIOElt** elements, int n) {
    std::vector<long> stamps;
    for (int i = 0; i < n; ++i) {
        stamps.push_back(StampOf(elements[i]));
    }
    return stamps;
}

TEST(ModuleReading, EachReaderTypeGetsItsElement) {
    // 1, 2 and 3 are published before the first read; a read that blocks gets the next
    // number, published once it waits.
    struct Read {
        long expected;
        bool blocks;
    };
    struct Case {
        int type;
        Read first;
        Read second;
    };
    Case const cases[] = {
        {FifoReader, {1, false}, {2, false}},      {NeverSkippingReader, {1, false}, {2, false}},
        {LastOrNextReader, {3, false}, {4, true}}, {Wait4NextReader, {4, true}, {5, true}},
        {SamplingReader, {3, false}, {3, false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        ModuleRig rig;
        auto& output = AddOutput(rig.writer, "out", 8);
        auto& input = AddInput(rig.reader, "in", c.type);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        long next = 1;
        for (; next <= 3; ++next) {
            rig.Publish(output, next);
        }
        long blocked = 0;
        for (Read const& read : {c.first, c.second}) {
            auto result = RunAsync([&] { return StampOf(rig.reader.StartReading(input)); });
            if (read.blocks) {
                ASSERT_TRUE(rig.AwaitBlockedWaits(++blocked));
                rig.Publish(output, next++);
            }
            ASSERT_TRUE(Finishes(result));
            EXPECT_EQ(result.get(), read.expected);
            EXPECT_EQ(HeldBy(output, input.readerIndex), std::vector<long>{read.expected});
        }
        rig.reader.StopReading(input);
        EXPECT_TRUE(HeldBy(output, input.readerIndex).empty());
        EXPECT_EQ(input.insideStartReading, 0);
    }
}

TEST(ModuleReading, InputSubsamplingKeepsEveryNthOnThreadedModulesOnly) {
    struct Case {
        bool threaded;
        std::vector<long> expected;
    };
    Case const cases[] = {
        {true, {3, 6, 9}},
        {false, {1, 2, 3}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.threaded);
        ModuleRig rig;
        rig.reader.threaded = c.threaded;
        auto& output = AddOutput(rig.writer, "out", 16);
        auto& input = AddInput(rig.reader, "in", FifoReader, 3);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        for (long t = 1; t <= 9; ++t) {
            rig.Publish(output, t);
        }
        std::vector<long> got;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            got.push_back(StampOf(rig.reader.StartReading(input)));
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(HeldBy(output, input.readerIndex), std::vector<long>{c.expected.back()});
        EXPECT_EQ(input.subsamplingCounter, 0);
    }
}

// MsgStartReading counts its subsampling run in the input's own counter, so a read that ends
// early (killed here, or ended by a message) goes on with its run at the next call, where
// StartReading counts locally and starts a new run. A sequential module's MsgStartReading gives
// nothing, data or not.
TEST(ModuleReading, MsgStartReadingKeepsItsSubsamplingRunInTheInput) {
    struct Case {
        bool message;
        int counterAfterKill;
        long next;
    };
    Case const cases[] = {{true, 1, 3}, {false, 0, 4}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        ModuleRig rig;
        auto& output = AddOutput(rig.writer, "out", 8);
        auto& input = AddInput(rig.reader, "in", FifoReader, 3);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        auto read = [&] {
            return c.message ? rig.reader.MsgStartReading(input) : rig.reader.StartReading(input);
        };
        rig.Publish(output, 1);
        auto killed = RunAsync([&] { return ThrownBy([&] { read(); }); });
        ASSERT_TRUE(rig.AwaitBlockedWaits(1)); // 1 is taken and let go; waits for the next
        rig.reader.Die();
        ASSERT_TRUE(Finishes(killed));
        EXPECT_EQ(killed.get(), 0xDEAD);
        EXPECT_EQ(input.subsamplingCounter, c.counterAfterKill);
        rig.reader.Start();
        for (long t = 2; t <= 4; ++t) {
            rig.Publish(output, t);
        }
        EXPECT_EQ(StampOf(read()), c.next);
        EXPECT_EQ(input.subsamplingCounter, 0);
        EXPECT_EQ(HeldBy(output, input.readerIndex), std::vector<long>{c.next});

        rig.reader.threaded = false;
        rig.Publish(output, 5);
        EXPECT_EQ(rig.reader.MsgStartReading(input), nullptr);
        EXPECT_EQ(HeldBy(output, input.readerIndex), std::vector<long>{})
            << "the sequential read still lets the previous element go";
        EXPECT_EQ(input.insideStartReading, 0);
        EXPECT_EQ(StampOf(rig.reader.StartReading(input)), c.message ? 4 : 5);
    }
}

// The read the engine's copy runs, or the package's own.
using ReadFunction = DURVIOElt* (DURVModule::*)(DURVInput&);
struct ReadPathCase {
    char const* what;
    ReadFunction read;
    bool own;
};
ReadPathCase const ReadPaths[] = {
    {"published read", &DURVModule::StartReading, false},
    {"own read", &DURVModule::StartReadingOwnInput, true},
};

TEST(ModuleReading, SequentialReadsNeverBlock) {
    for (ReadPathCase const& path : ReadPaths) {
        SCOPED_TRACE(path.what);
        ModuleRig rig;
        rig.reader.threaded = false;
        auto read = [&](DURVInput& in) { return (rig.reader.*path.read)(in); };
        auto& output = AddOutput(rig.writer, "out", 4);
        auto& input = AddInput(rig.reader, "in", FifoReader);
        EXPECT_EQ(read(input), nullptr);
        EXPECT_EQ(input.insideStartReading, 0);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        EXPECT_EQ(read(input), nullptr);
        // The published steps leave the wait that found nothing armed; the package's own read
        // gives it up, so no publish counts it as a reader about to take a slot.
        EXPECT_EQ(output.monitor->readerCondition->waiting[input.readerIndex], path.own ? 0 : 1);
        rig.Publish(output, 5);
        EXPECT_EQ(StampOf(read(input)), 5);
        EXPECT_EQ(read(input), nullptr);
        EXPECT_TRUE(HeldBy(output, input.readerIndex).empty());
        EXPECT_TRUE(rig.kernel.Reports().empty());
    }
}

TEST(ModuleReading, NLastKeepsAWindowOfTheLastElements) {
    ModuleRig rig;
    auto& output = AddOutput(rig.writer, "out", 16);
    auto& input = AddInput(rig.reader, "in", FifoReader);
    ASSERT_TRUE(rig.connections.Connect(output, input));
    for (long t = 1; t <= 5; ++t) {
        rig.Publish(output, t);
    }
    DURVIOElt* window[3] = {};
    ASSERT_TRUE(rig.reader.NLastStartReading(input, 3, window));
    EXPECT_EQ(StampsOf(window, 3), (std::vector<long>{1, 2, 3}));
    ASSERT_TRUE(rig.reader.NLastStartReading(input, 3, window));
    EXPECT_EQ(StampsOf(window, 3), (std::vector<long>{2, 3, 4}));
    ASSERT_TRUE(rig.reader.NLastStartReading(input, 2, window));
    EXPECT_EQ(StampsOf(window, 2), (std::vector<long>{4, 5}));
    EXPECT_EQ(HeldBy(output, input.readerIndex), (std::vector<long>{4, 5}));
    rig.Publish(output, 6);
    EXPECT_EQ(StampOf(rig.reader.StartReading(input)), 6);
    EXPECT_EQ(HeldBy(output, input.readerIndex), std::vector<long>{6});

    // A sequential module fills its window one call at a time.
    rig.reader.threaded = false;
    rig.Publish(output, 7);
    rig.Publish(output, 8);
    rig.reader.StopReading(input);
    EXPECT_FALSE(rig.reader.NLastStartReading(input, 2, window));
    ASSERT_TRUE(rig.reader.NLastStartReading(input, 2, window));
    EXPECT_EQ(StampsOf(window, 2), (std::vector<long>{7, 8}));
}

// Death ends a blocked read. The published steps leave the input inside the read and its wait
// armed, until the next read; the package's own read leaves nothing behind.
TEST(ModuleReading, DieEndsABlockedRead) {
    for (ReadPathCase const& path : ReadPaths) {
        for (bool connected : {false, true}) {
            SCOPED_TRACE(testing::Message() << path.what << (connected ? ", connected" : ""));
            ModuleRig rig;
            auto read = [&](DURVInput& in) { return (rig.reader.*path.read)(in); };
            auto& output = AddOutput(rig.writer, "out", 4);
            auto& input = AddInput(rig.reader, "in", NeverSkippingReader);
            if (connected) {
                ASSERT_TRUE(rig.connections.Connect(output, input));
            }
            auto result = RunAsync([&] { return ThrownBy([&] { read(input); }); });
            ASSERT_TRUE(rig.AwaitBlockedWaits(1));
            rig.reader.Die();
            ASSERT_TRUE(Finishes(result));
            EXPECT_EQ(result.get(), 0xDEAD);
            EXPECT_EQ(input.insideStartReading, path.own ? 0 : 1);
            EXPECT_EQ(output.monitor->readerCondition->waiting[input.readerIndex],
                      connected && !path.own ? 1 : 0);
            EXPECT_THROW(read(input), int);
            rig.reader.Start();
            if (connected) {
                rig.Publish(output, 1);
                EXPECT_EQ(StampOf(read(input)), 1);
                EXPECT_EQ(input.insideStartReading, 0);
            }
        }
    }
}

TEST(ModuleReading, FailuresAreReportedTwiceAndRaiseModuleError) {
    struct Case {
        char const* what;
        bool threaded;
        int subsampling;
        std::function<void(ModuleRig&, DURVInputImplementation&)> read;
        char const* first;
        char const* second;
    };
    DURVIOElt* window[2];
    Case const cases[] = {
        {"empty window", true, 1,
         [&](ModuleRig& rig, DURVInputImplementation& in) {
             rig.reader.NLastStartReading(in, 0, window);
         },
         "module reader: NLastStartReading needs a window of at least one sample.",
         "module reader: Failed to start reading 0 last samples on reader.in"},
        {"sequential window with subsampling", false, 2,
         [&](ModuleRig& rig, DURVInputImplementation& in) {
             rig.reader.NLastStartReading(in, 2, window);
         },
         "module reader: NLastStartReading is not supported for sequential components with an "
         "input subsampling.",
         "module reader: Failed to start reading 2 last samples on reader.in"},
        {"reader unknown to the FIFO", true, 1,
         [](ModuleRig& rig, DURVInputImplementation& in) {
             HostReaderRegistration::Unregister(
                 *static_cast<DURVOutputImplementation*>(in.connectedOutput)->monitor,
                 in.readerIndex);
             rig.reader.StartReading(in);
         },
         "module reader: The FIFO connected to reader.in does not know its reader #0",
         "module reader: Failed to start reading on reader.in"},
        {"held element released behind the reader's back", true, 1,
         [](ModuleRig& rig, DURVInputImplementation& in) {
             rig.reader.StartReading(in);
             static_cast<DURVOutputImplementation*>(in.connectedOutput)
                 ->monitor->StopReading(in.readerIndex, in.heldSlots[0]);
             rig.reader.StartReading(in);
         },
         "DURVFastIO fatal error : Stop reading without starting (X1)",
         "module reader: Failed to start reading on reader.in"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleRig rig;
        rig.reader.threaded = c.threaded;
        auto& output = AddOutput(rig.writer, "out", 4);
        auto& input = AddInput(rig.reader, "in", FifoReader, c.subsampling);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        rig.Publish(output, 1);
        EXPECT_EQ(ThrownBy([&] { c.read(rig, input); }), -5);
        auto reports = rig.kernel.Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].text, c.first);
        EXPECT_EQ(reports[1].text, c.second);
        EXPECT_TRUE(rig.reader.GetState() & DURVModule::ErrorFlag);
    }
}

TEST(ModuleReading, ReconnectionMovesABlockedReaderToTheNewOutput) {
    ModuleRig rig;
    auto& first = AddOutput(rig.writer, "a", 4);
    auto& second = AddOutput(rig.writer, "b", 4);
    auto& input = AddInput(rig.reader, "in", FifoReader);
    ASSERT_TRUE(rig.connections.Connect(first, input));
    auto result = RunAsync([&] { return StampOf(rig.reader.StartReading(input)); });
    ASSERT_TRUE(rig.AwaitBlockedWaits(1));
    EXPECT_TRUE(rig.connections.Reconnect(input, &second, GenerousWaitMicroseconds));
    rig.Publish(first, 1);
    rig.Publish(second, 2);
    ASSERT_TRUE(Finishes(result));
    EXPECT_EQ(result.get(), 2);
}

TEST(ModuleReading, ReconnectionWaitsForAHeldSlotToBeReleased) {
    ModuleRig rig;
    auto& first = AddOutput(rig.writer, "a", 4);
    auto& second = AddOutput(rig.writer, "b", 4);
    auto& input = AddInput(rig.reader, "in", NeverSkippingReader);
    ASSERT_TRUE(rig.connections.Connect(first, input));
    rig.Publish(first, 1);
    ASSERT_EQ(StampOf(rig.reader.StartReading(input)), 1);
    const int firstIndex = input.readerIndex;
    auto reconnected = RunAsync(
        [&] { return rig.connections.Reconnect(input, &second, GenerousWaitMicroseconds); });
    while (!input.reconnecting.IsRaised() && StillRunning(reconnected)) {
        std::this_thread::yield();
    }
    // The next read lets the slot go and acknowledges, then reads from the new output.
    auto read = RunAsync([&] { return StampOf(rig.reader.StartReading(input)); });
    ASSERT_TRUE(Finishes(reconnected));
    EXPECT_TRUE(reconnected.get());
    EXPECT_TRUE(HeldBy(first, firstIndex).empty());
    rig.Publish(second, 2);
    ASSERT_TRUE(Finishes(read));
    EXPECT_EQ(read.get(), 2);
}

// A release made inside a read (a read over several inputs lets go of what the delivering input
// held) gives the slots back and forgets them without inputMutex: the read acknowledges a
// reconnection as it goes on or ends.
TEST(ModuleReading, AReleaseInsideAReadTakesNoInputLock) {
    ModuleRig rig;
    auto& output = AddOutput(rig.writer, "out", 4);
    auto& input = AddInput(rig.reader, "in", FifoReader);
    ASSERT_TRUE(rig.connections.Connect(output, input));
    rig.Publish(output, 1);
    ASSERT_EQ(StampOf(rig.reader.StartReading(input)), 1);
    input.insideStartReading = 1;
    EXPECT_TRUE(EndsWhileHeldElsewhere(input.inputMutex, [&] { rig.reader.StopReading(input); }));
    input.insideStartReading = 0;
    EXPECT_EQ(input.heldCount.load(), 0);
    EXPECT_TRUE(HeldBy(output, input.readerIndex).empty());
}

// The engine detaches an input while its module holds an element (the detach leaves the hold in
// the FIFO) and attaches it again: to the same output, under another reader index, or to another
// output, under the index that the hold carries in the first one. The package's own read lets go
// of the element without touching its slot (no FIFO of the input's can take it back, and its own
// FIFO's lock is not the one the input leads to) and reads the new connection. The engine writes
// the input's connection fields in an order of its own: the read may come while connectedOutput
// still names the first output.
TEST(ModuleReading, AnOwnReadAttachedAgainWhileItHeldAnElementReadsOn) {
    struct Case {
        char const* what;
        bool sameOutput;
        bool connectedOutputLags;
    } const cases[] = {
        {"attached again to its output", true, false},
        {"attached to another output", false, false},
        {"attached to another output, connectedOutput not yet written", false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        bool const sameOutput = c.sameOutput;
        ModuleRig rig;
        auto& first = AddOutput(rig.writer, "a", 4);
        auto& second = AddOutput(rig.writer, "b", 4);
        auto& input = AddInput(rig.reader, "in", FifoReader);
        ASSERT_TRUE(rig.connections.Connect(first, input));
        rig.Publish(first, 1);
        ASSERT_EQ(StampOf(rig.reader.StartReadingOwnInput(input)), 1);
        const int held = input.readerIndex;
        rig.connections.Disconnect(first, input);
        DURVOutputImplementation& now = sameOutput ? first : second;
        ASSERT_TRUE(rig.connections.Connect(now, input));
        ASSERT_EQ(input.readerIndex != held, sameOutput);
        if (c.connectedOutputLags) {
            input.connectedOutput = &first;
        }
        rig.Publish(now, 2);
        long stamp = 0;
        EXPECT_EQ(ThrownBy([&] { stamp = StampOf(rig.reader.StartReadingOwnInput(input)); }), 0);
        input.connectedOutput = &now;
        // A new registration has consumed nothing of its output, the held element included.
        EXPECT_EQ(stamp, sameOutput ? 1 : 2);
        EXPECT_EQ(HeldBy(first, held), std::vector<long>{1}) << "left as the detach left it";
        EXPECT_TRUE(rig.kernel.Reports().empty());
        rig.reader.StopReadingOwnInput(input);
    }
}

// A reader that never skips gets every element once, in order, through the package's own reads,
// while the engine keeps reconnecting it to the same output under its reads.
TEST(ModuleReading, StressNothingLostWhileReconnecting) {
    constexpr long Count = 3000;
    // Each reconnection costs the reader a 10 ms poll.
    constexpr int Rounds = 60;
    ModuleRig rig;
    auto& output = AddOutput(rig.writer, "out", 4);
    auto& input = AddInput(rig.reader, "in", NeverSkippingReader);
    ASSERT_TRUE(rig.connections.Connect(output, input));
    std::atomic<bool> done{false};
    auto writer = RunAsync([&] {
        for (long t = 1; t <= Count; ++t) {
            rig.Publish(output, t);
        }
    });
    auto engine = RunAsync([&] {
        int refused = 0;
        for (int round = 0; round < Rounds && !done.load(); ++round) {
            refused += !rig.connections.Reconnect(input, &output, GenerousWaitMicroseconds);
        }
        return refused;
    });
    std::vector<long> got;
    for (long i = 0; i < Count; ++i) {
        got.push_back(StampOf(rig.reader.StartReadingOwnInput(input)));
    }
    done = true;
    // A reconnection started after the last read is acknowledged by the release.
    while (StillRunning(engine)) {
        rig.reader.StopReadingOwnInput(input);
        std::this_thread::yield();
    }
    ASSERT_TRUE(Finishes(writer));
    ASSERT_TRUE(Finishes(engine));
    EXPECT_EQ(engine.get(), 0);
    std::vector<long> expected(Count);
    for (long i = 0; i < Count; ++i) {
        expected[i] = i + 1;
    }
    EXPECT_EQ(got, expected);
}

} // namespace

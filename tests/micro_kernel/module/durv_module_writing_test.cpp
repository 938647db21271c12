// Writes through a real output: times of issue, periodic timestamps, subsampling, publication
// and the downstream sequential components.
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

#include "async_run.h"
#include "durv_thrown_by.h"
#include "module_io_rig.h"

namespace {

// The manual clock is set to this time and never advanced, so times the engine fills in compare
// exactly against it.
constexpr long EngineNow = 5000000;

// A sequential module that counts its cycles.
class CountingModule : public DURVModule {
public:
    CountingModule() : DURVModule("downstream", false, false) {}
    // Counted atomically, because the test thread reads the count whichever thread runs the core.
    void SequentialCore(DURVInput*) override { ++cycles; }
    std::atomic<int> cycles{0};
};

// A rig on the manual clock, its engine time at EngineNow.
struct WritingRig : ModuleRig {
    // In manual mode the engine time stays at EngineNow for the whole test, since nothing else
    // moves the clock.
    WritingRig() : ModuleRig(HostClock::Mode::Manual) { kernel.Clock().Jump(EngineNow); }
};

// Hands back one element with the given raw timestamp (0: unset) and returns its final one.
long HandBack(DURVModule& module, DURVOutput& output, long timestamp, bool discard = false) {
    DURVIOElt* element = module.StartWriting(output, timestamp);
    module.StopWriting(element, discard);
    // Read after StopWriting, because that call can replace the timestamp with the engine time or
    // a fitted value.
    return element->Timestamp();
}

TEST(ModuleWriting, UnsetTimesBecomeTheEngineTime) {
    WritingRig rig;
    auto& output = AddOutput(rig.writer, "out", 4);
    DURVIOElt* element = rig.writer.StartWriting(output);
    // An unset timestamp stays 0 while the element is being written. It is filled in only when the
    // element is handed back.
    EXPECT_EQ(element->Timestamp(), 0);
    rig.writer.StopWriting(element);
    EXPECT_EQ(element->TimeOfIssue(), EngineNow);
    EXPECT_EQ(element->Timestamp(), EngineNow);
    // A given timestamp of 42 survives the hand-back, while the time of issue is still the engine
    // time.
    element = rig.writer.StartWriting(output, 42);
    rig.writer.StopWriting(element);
    EXPECT_EQ(element->TimeOfIssue(), EngineNow);
    EXPECT_EQ(element->Timestamp(), 42);
}

TEST(ModuleWriting, PeriodicOutputsFitTheirTimestampsToALine) {
    struct Case {
        char const* what;
        bool periodic;
        long thirtieth;
        long expected;
    };
    // After 29 stamps on the line t = 10·n, the 30th raw stamp of 305 is fitted to 300. A raw 100
    // drags the fit below the previous 290, and the element then gets the engine time. A
    // non-periodic output keeps 305 untouched.
    Case const cases[] = {
        {"fitted", true, 305, 300},
        {"fit below the previous timestamp", true, 100, EngineNow},
        {"not periodic", false, 305, 305},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        WritingRig rig;
        auto& output = AddOutput(rig.writer, "out", 4);
        output.periodic = c.periodic;
        for (long t = 10; t <= 290; t += 10) {
            // The first 29 stamps come back unchanged and build the history that the thirtieth is
            // fitted against.
            ASSERT_EQ(HandBack(rig.writer, output, t), t);
        }
        EXPECT_EQ(HandBack(rig.writer, output, c.thirtieth), c.expected);
        // The test expects the thirtieth element's final stamp to sit in the last history slot.
        EXPECT_EQ(output.timestampHistory[DURVOutputImplementation::HistorySize - 1], c.expected);
    }
}

TEST(ModuleWriting, SubsamplingAndDiscardDecideWhatIsPublished) {
    WritingRig rig;
    CountingModule downstream;
    // With these arguments only every third element is published: of t = 1..3, the reader sees
    // only 3.
    auto& output = AddOutput(rig.writer, "out", 8, 3);
    auto& input = AddInput(downstream, "in", FifoReader);
    ASSERT_TRUE(rig.connections.Connect(output, input));
    for (long t = 1; t <= 3; ++t) {
        HandBack(rig.writer, output, t);
    }
    // All three hand-backs run the downstream core and enter the history (historyIndex 3), though
    // two are never published.
    EXPECT_EQ(downstream.cycles, 3) << "dropped elements call the sequential components too";
    EXPECT_EQ(output.historyIndex, 3);
    EXPECT_EQ(StampOf(downstream.StartReading(input)), 3);
    EXPECT_EQ(downstream.StartReading(input), nullptr) << "1 and 2 were dropped";

    for (long t = 4; t <= 6; ++t) {
        // Discarding still records each stamp in the history, since historyIndex reaches 6 with 6
        // in slot 5. Yet t = 6, which subsampling would publish, reaches neither the core nor the
        // reader.
        HandBack(rig.writer, output, t, true);
    }
    EXPECT_EQ(downstream.cycles, 3) << "discarded elements call no sequential component";
    EXPECT_EQ(output.historyIndex, 6);
    EXPECT_EQ(output.timestampHistory[5], 6);
    EXPECT_EQ(downstream.StartReading(input), nullptr);
}

TEST(ModuleWriting, BufferOverflowIsRefused) {
    WritingRig rig;
    auto& output = AddOutput(rig.writer, "out", 4);
    DURVIOElt* element = rig.writer.StartWriting(output);
    // A vector size equal to the buffer size, 10 against 10, is accepted without a report.
    element->BufferSize() = 10;
    element->VectorSize() = 10;
    rig.writer.StopWriting(element);
    EXPECT_TRUE(rig.kernel.Reports().empty());

    element = rig.writer.StartWriting(output);
    element->BufferSize() = 10;
    element->VectorSize() = 11;
    // At 11 against 10, StopWriting reports the overflow and throws an int. The element is never
    // handed back, so historyIndex stays at 1 from the first write.
    EXPECT_THROW(rig.writer.StopWriting(element), int);
    ASSERT_EQ(rig.kernel.Reports().size(), 1u);
    EXPECT_EQ(rig.kernel.Reports()[0].text,
              "module writer: Buffer overflow detected: VectorSize(11) > BufferSize(10)");
    EXPECT_EQ(output.historyIndex, 1) << "a refused element is not handed back";
}

TEST(ModuleWriting, BlockedWriterEndsOnKillOrTimeOut) {
    struct Case {
        bool kill;
        int thrown;
        size_t reports;
    };
    // A kill ends the blocked write with 0xDEAD and no report. A timeout of 1000 ends it with -5
    // and one report naming the output.
    Case const cases[] = {{true, 0xDEAD, 0}, {false, -5, 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kill);
        ModuleRig rig;
        auto& output = AddOutput(rig.writer, "out", 2);
        auto& input = AddInput(rig.reader, "in", NeverSkippingReader);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        // Two published, unread elements fill the 2-slot FIFO for a reader that never skips, so
        // the next StartWriting has no slot and blocks.
        rig.Publish(output, 1);
        rig.Publish(output, 2);
        if (!c.kill) {
            // Only the timeout case sets a bound; the kill case would otherwise wait until Die.
            output.monitor->writerTimeout = 1000;
        }
        auto write = RunAsync([&] { return ThrownBy([&] { rig.writer.StartWriting(output); }); });
        if (c.kill) {
            ASSERT_TRUE(rig.AwaitBlockedWaits(1));
            rig.writer.Die();
        }
        ASSERT_TRUE(Finishes(write));
        EXPECT_EQ(write.get(), c.thrown);
        auto reports = rig.kernel.Reports();
        ASSERT_EQ(reports.size(), c.reports);
        if (c.reports) {
            EXPECT_EQ(reports[0].text, "module writer: Failed to start writing on writer.out");
        }
    }
    ModuleRig rig;
    auto& output = AddOutput(rig.writer, "out", 2);
    // A module that is already dying makes StartWriting throw at once instead of blocking.
    rig.writer.Die();
    EXPECT_THROW(rig.writer.StartWriting(output), int);
}

} // namespace

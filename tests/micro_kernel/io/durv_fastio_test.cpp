// DURVFastIO: the writer's scan and wait, the publish step, every reader kind and the fatal
// errors, one FIFO at a time on the test's threads.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "async_run.h"
#include "durv_fastio.h"
#include "durv_thrown_by.h"
#include "durv_woken_readers.h"
#include "host_reader_registration.h"
#include "manual_clock_host.h"
#include "virtual_slot.h"

namespace {

using Fifo = DURVIOMonitorImplementation;
using SlotItem = Fifo::SlotItem;

class FastIOTest : public testing::Test {
protected:
    // A FIFO of `size` slots and output subsampling `subsampling`, owned by the fixture.
    Fifo& MakeFifo(int size, int subsampling = 1) {
        fifo.reset(Fifo::CreateMonitor(&kill, nullptr, size, subsampling));
        return *fifo;
    }
    void Register(int r, int type) {
        ASSERT_TRUE(HostReaderRegistration::Register(*fifo, r, type, 1));
    }
    // Writes one element stamped `sequence` and publishes it.
    void Write(long sequence) {
        SlotItem* slot = fifo->StartWriting();
        ASSERT_NE(slot, nullptr);
        slot->value.element.timestamp = sequence;
        fifo->PublishStep(slot, false);
    }
    // One read by r without waiting: the stamp of the slot taken (left held), or -1 when the
    // read would wait (the armed wait is abandoned).
    long TryRead(int r) {
        DURVEvent* own;
        DURVEvent* cut;
        DURVListIterator handle;
        if (!fifo->StartReadingX(r, &own, &cut, &handle)) {
            fifo->AbandonStartReadingX(r);
            EXPECT_TRUE(MutexIsFree());
            return -1;
        }
        return handle.item ? (*fifo)[handle]->Timestamp() : -2;
    }
    // TryRead, then release what was taken.
    long ReadAndRelease(int r) {
        long stamp = TryRead(r);
        if (stamp >= 0) {
            fifo->StopReading(r);
        }
        return stamp;
    }
    std::string LastReport() {
        auto reports = host.kernel.Reports();
        return reports.empty() ? std::string() : reports.back().text;
    }
    bool MutexIsFree() {
        if (!fifo->mutex.TryLock()) {
            return false;
        }
        fifo->mutex.Release();
        return true;
    }

    ManualClockHost host;
    DURVEvent kill{false, nullptr};
    std::unique_ptr<Fifo> fifo;
};

TEST_F(FastIOTest, EachReaderKindTakesItsSlot) {
    struct Case {
        int type;
        std::vector<long> reads; // after publishing 1, 2, 3 into a FIFO of 4
    };
    Case const cases[] = {
        {FifoReader, {1, 2, 3, -1}}, {NeverSkippingReader, {1, 2, 3, -1}},
        {LastOrNextReader, {3, -1}}, {SamplingReader, {3, 3, 3}},
        {Wait4NextReader, {-1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        MakeFifo(4);
        Register(0, c.type);
        for (long sequence = 1; sequence <= 3; ++sequence) {
            Write(sequence);
        }
        std::vector<long> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            reads.push_back(ReadAndRelease(0));
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(FastIOTest, WriterOverwritesAndCountsOverflowsOnlyForUnreadSlots) {
    MakeFifo(2);
    Write(1);
    Write(2);
    Write(3);
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 0) << "no FIFO reader: nothing is lost";

    Register(0, FifoReader);
    Register(1, SamplingReader);
    Write(4);
    Write(5);
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 2);
    EXPECT_EQ(ReadAndRelease(0), 4);
    Write(6);
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 2) << "slot 4 was consumed by the only FIFO reader";
    EXPECT_EQ(ReadAndRelease(0), 5);
    EXPECT_EQ(ReadAndRelease(0), 6);
}

TEST_F(FastIOTest, NoSlotLeftIsFatal) {
    MakeFifo(2);
    Register(0, SamplingReader);
    Write(1);
    ASSERT_EQ(TryRead(0), 1);
    SlotItem* writing = fifo->StartWriting();
    ASSERT_NE(writing, nullptr);
    EXPECT_EQ(ThrownBy([&] { fifo->StartWriting(); }), -5);
    EXPECT_EQ(LastReport(),
              "Output buffer fatal error : StartWriting has no space where to write. Check that "
              "each call to StartWriting has its corresponding call to StopWriting.");
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 1);
    EXPECT_TRUE(MutexIsFree());

    fifo->PublishStep(writing, true);
    fifo->StopReading(0);
    fifo->ResetFifoSize(0);
    EXPECT_EQ(ThrownBy([&] { fifo->StartWriting(); }), -5) << "a FIFO without slots";
}

TEST_F(FastIOTest, AThrowingOverflowCallbackLeavesTheMutexFree) {
    MakeFifo(1);
    Register(0, FifoReader);
    Write(1);
    fifo->overflowCallback = [](void*) { throw 7; };
    EXPECT_EQ(ThrownBy([&] { fifo->StartWriting(); }), 7) << "slot 1 is unread: an overflow";
    EXPECT_TRUE(MutexIsFree());
}

// A NeverSkippingReader that has not read the oldest slot holds the writer until it releases a
// slot, or the wait is killed, aborted or times out.
TEST_F(FastIOTest, BlockedWriterEndsItsWaitByEachEvent) {
    struct Case {
        char const* name;
        int thrown;
        bool nullSlot;
    };
    Case const cases[] = {
        {"reader releases", 0, false},
        {"kill", 0xDEAD, false},
        {"abort", 0, true},
        {"time-out", -3, false},
    };
    int waits = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        kill.Reset();
        MakeFifo(2);
        Register(0, NeverSkippingReader);
        Write(1);
        Write(2);
        const std::string name = c.name;
        if (name == "time-out") {
            fifo->writerTimeout = 0;
        }
        auto writer = RunAsync([&] {
            SlotItem* slot = nullptr;
            int thrown = ThrownBy([&] { slot = fifo->StartWriting(); });
            return std::make_pair(thrown, slot);
        });
        if (name != "time-out") {
            ASSERT_TRUE(host.AwaitBlockedWaits(++waits));
        }
        if (name == "reader releases") {
            ASSERT_EQ(ReadAndRelease(0), 1);
        } else if (name == "kill") {
            kill.Set();
        } else if (name == "abort") {
            fifo->writerAbortEvent.Set();
        }
        ASSERT_TRUE(Finishes(writer));
        auto [thrown, slot] = writer.get();
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(slot == nullptr, c.thrown != 0 || c.nullSlot);
        EXPECT_TRUE(MutexIsFree());
        EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 0);
    }
}

// A lagging FifoReader holds one slot; the NeverSkippingReader's release of the other does not
// wake the writer, as the lagging reader has not consumed it: the package's writer finds the slot
// when it looks again.
TEST_F(FastIOTest, ReleaseByBlockingReaderWakesWriterBesideALaggingReader) {
    MakeFifo(2);
    Register(0, NeverSkippingReader);
    Register(1, FifoReader);
    Write(1);
    Write(2);
    ASSERT_EQ(TryRead(1), 1); // lagging reader keeps slot 1
    auto writer = RunAsync([&] { return fifo->StartWritingRescanning(); });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    ASSERT_EQ(ReadAndRelease(0), 1);
    ASSERT_EQ(ReadAndRelease(0), 2);
    ASSERT_TRUE(Finishes(writer));
    SlotItem* slot = writer.get();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->value.element.timestamp, 0) << "the monitor clears the stamp";
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 1)
        << "slot 2 was not consumed by the lagging reader";
    fifo->PublishStep(slot, false);
    fifo->StopReading(1);
}

TEST_F(FastIOTest, LastOrNextSkipsReleaseABlockedWriter) {
    MakeFifo(3);
    Register(0, NeverSkippingReader);
    Register(1, LastOrNextReader);
    Write(1);
    Write(2);
    Write(3);
    // The blocking reader consumes 1 and 2, the latest reader jumps to 3, marking 1 and 2.
    ASSERT_EQ(ReadAndRelease(0), 1);
    ASSERT_EQ(ReadAndRelease(0), 2);
    ASSERT_EQ(ReadAndRelease(1), 3);
    ASSERT_EQ(fifo->NbFreeSlots(), 2);
    Write(4);
    Write(5);
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 0);
}

TEST_F(FastIOTest, KilledReaderThrowsDeath) {
    MakeFifo(2);
    Register(0, FifoReader);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator handle;
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
    kill.Set();
    DURVEvent* events[2] = {own, cut};
    ASSERT_EQ(DURVEvent::Wait(2, events, GenerousWaitMicroseconds), 1);
    EXPECT_EQ(ThrownBy([&] { fifo->AchieveStartReadingX(0, 1); }), 0xDEAD);
    EXPECT_TRUE(MutexIsFree());
}

// A reader woken for a slot that the writer takes back before the reader gets the mutex finds
// nothing: reported as fatal by the reads that the engine runs, while the package's own readers
// wait for the next publish.
TEST_F(FastIOTest, AWakeForATakenBackSlotIsFatalOrWaitsAgain) {
    struct Case {
        int type;
        char const* text;
    } const cases[] = {
        {FifoReader, "DURVFastIO fatal error : Trouble with a FIFO reader. Couldn't find its data "
                     "(X1). Please contact the technical support team."},
        {Wait4NextReader, "DURVFastIO fatal error : DURVFastIO monitor has no space where to read "
                          "(X1). Please contact the technical support team."},
        {SamplingReader, "DURVFastIO fatal error : Trouble with a sampling reader. Couldn't find "
                         "its data (X1). Please contact the technical support team."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        for (bool const packages : {false, true}) {
            MakeFifo(1);
            Register(0, c.type);
            DURVEvent* own;
            DURVEvent* cut;
            DURVListIterator handle;
            ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
            Write(1);
            SlotItem* slot = fifo->StartWriting(); // takes slot 1 back before the reader runs
            ASSERT_NE(slot, nullptr);
            ASSERT_EQ(own->Wait(0), 0);
            if (!packages) {
                EXPECT_EQ(ThrownBy([&] { fifo->AchieveStartReadingX(0, 0); }), -5);
                EXPECT_EQ(LastReport(), c.text);
                EXPECT_TRUE(MutexIsFree());
                fifo->PublishStep(slot, true);
                continue;
            }
            EXPECT_FALSE(fifo->AchieveStartReadingXOrWaitAgain(0, 0, &handle))
                << "armed again, not fatal";
            EXPECT_TRUE(MutexIsFree());
            EXPECT_EQ(own->Wait(0), -3);
            slot->value.element.timestamp = 2;
            fifo->PublishStep(slot, false);
            ASSERT_EQ(own->Wait(0), 0);
            ASSERT_TRUE(fifo->AchieveStartReadingXOrWaitAgain(0, 0, &handle));
            EXPECT_EQ((*fifo)[handle]->Timestamp(), 2);
            fifo->StopReading(0, handle);
        }
    }
}

// The package's writer that drops its sample: a slot that a woken reader will take counts as
// held, and every slot held gives no slot, an overflow and no report; the engine's steps remain
// for a FIFO without slots and for a blocking reader.
TEST_F(FastIOTest, AWriterUnlessHeldKeepsTheSlotsWokenReadersWillTake) {
    struct Case {
        int type;
        int size;
        long kept; // the stamp the woken reader takes; its slot is never written
    } const cases[] = {
        {FifoReader, 1, 1},      {LastOrNextReader, 1, 1}, {Wait4NextReader, 1, 1},
        {SamplingReader, 1, 1},  {FifoReader, 2, 1},       {LastOrNextReader, 2, 2},
        {Wait4NextReader, 2, 2}, {FifoReader, 3, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.size));
        MakeFifo(c.size);
        host.kernel.ClearReports();
        Register(0, c.type);
        DURVEvent* own;
        DURVEvent* cut;
        DURVListIterator handle;
        // The reader has consumed every slot written before it waits; the last write wakes it.
        for (long sequence = 1; sequence < c.kept; ++sequence) {
            Write(sequence);
            if (c.type != Wait4NextReader) {
                ASSERT_EQ(ReadAndRelease(0), sequence);
            }
        }
        ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
        Write(c.kept);
        ASSERT_EQ(own->Wait(0), 0);
        DURVWokenReaders woken;
        const int overflows = host.kernel.GetNbFifoOverflows();
        std::vector<SlotItem*> taken;
        for (bool allHeld = false; !allHeld;) {
            SlotItem* slot = fifo->StartWritingUnlessHeld(woken, &allHeld);
            EXPECT_EQ(slot == nullptr, allHeld);
            if (slot) {
                taken.push_back(slot);
            }
            ASSERT_LE(taken.size(), static_cast<size_t>(c.size));
        }
        EXPECT_EQ(taken.size(), static_cast<size_t>(c.size - 1)) << "every other slot";
        EXPECT_GT(host.kernel.GetNbFifoOverflows(), overflows);
        EXPECT_TRUE(host.kernel.Reports().empty()) << LastReport();
        EXPECT_TRUE(MutexIsFree());
        handle.item = fifo->AchieveStartReadingX(0, 0);
        ASSERT_NE(handle.item, nullptr);
        EXPECT_EQ((*fifo)[handle]->Timestamp(), c.kept);
        fifo->StopReading(0, handle);
        for (SlotItem* slot : taken) {
            fifo->PublishStep(slot, true);
        }
    }
}

TEST_F(FastIOTest, AWriterUnlessHeldGivesUpOnAReaderWokenForTooLong) {
    MakeFifo(1);
    Register(0, FifoReader);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator handle;
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
    Write(1);
    DURVWokenReaders woken;
    // An earlier look saw the reader woken longer ago than the writer's patience.
    ASSERT_TRUE(
        woken.Awaits(0, true, DURVWokenReaders::Clock::now() - 2 * DURVWokenReaders::Patience));
    bool allHeld = true;
    SlotItem* slot = fifo->StartWritingUnlessHeld(woken, &allHeld);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(allHeld);
    fifo->PublishStep(slot, true);
    EXPECT_EQ(ThrownBy([&] { fifo->AchieveStartReadingX(0, 0); }), -5) << "the engine's read fails";
}

// A reader that takes every image it is woken for and waits again while the writer fills the
// next is found woken at each of the writer's looks, each time by another publish; the look
// before the publish, which finds it waiting unwoken, keeps the writer from taking that run of
// looks for one wake and giving up on it.
TEST_F(FastIOTest, AWriterUnlessHeldAwaitsAReaderThatEachPublishWakesAgain) {
    MakeFifo(2);
    Register(0, FifoReader);
    Register(1, SamplingReader);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator handle;
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
    Write(1);
    DURVWokenReaders woken;
    // The looks that found reader 0 woken, each after a publish it answered, began longer ago
    // than the writer's patience.
    ASSERT_TRUE(
        woken.Awaits(0, true, DURVWokenReaders::Clock::now() - 2 * DURVWokenReaders::Patience));
    bool allHeld = true;
    SlotItem* slot = fifo->StartWritingUnlessHeld(woken, &allHeld);
    ASSERT_NE(slot, nullptr);
    // While the writer fills it, reader 0 takes the image it was woken for and waits again, and
    // the sampling reader takes that image too and holds it.
    ASSERT_EQ(own->Wait(0), 0);
    handle.item = fifo->AchieveStartReadingX(0, 0);
    ASSERT_NE(handle.item, nullptr);
    ASSERT_EQ((*fifo)[handle]->Timestamp(), 1);
    fifo->StopReading(0, handle);
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
    ASSERT_EQ(TryRead(1), 1);
    slot->value.element.timestamp = 2;
    fifo->ForgetReadersNotWoken(woken);
    fifo->PublishStep(slot, false);
    // Reader 0 is woken for image 2; image 1 is held.
    slot = fifo->StartWritingUnlessHeld(woken, &allHeld);
    EXPECT_EQ(slot, nullptr) << "took the image reader 0 was woken for";
    EXPECT_TRUE(allHeld);
    if (slot) {
        fifo->PublishStep(slot, true);
        return;
    }
    ASSERT_EQ(own->Wait(0), 0);
    handle.item = fifo->AchieveStartReadingX(0, 0);
    ASSERT_NE(handle.item, nullptr);
    EXPECT_EQ((*fifo)[handle]->Timestamp(), 2);
    fifo->StopReading(0, handle);
    fifo->StopReading(1);
}

// A writer keeps a slot for a reader for as long as every look since the first found it woken,
// and for its patience at most.
TEST(DURVWokenReadersTest, AwaitsAReaderWokenAtEveryLookForItsPatience) {
    using Clock = DURVWokenReaders::Clock;
    const Clock::time_point start = Clock::now();
    DURVWokenReaders woken;
    EXPECT_TRUE(woken.Awaits(3, true, start));
    EXPECT_TRUE(woken.Awaits(3, true, start + DURVWokenReaders::Patience / 2));
    EXPECT_FALSE(woken.Awaits(3, true, start + DURVWokenReaders::Patience));
    EXPECT_TRUE(woken.Awaits(4, true, start + DURVWokenReaders::Patience)) << "each on its own";
    EXPECT_FALSE(woken.Awaits(3, false, start + DURVWokenReaders::Patience));
    EXPECT_TRUE(woken.Awaits(3, true, start + 2 * DURVWokenReaders::Patience))
        << "a look that found it not woken starts afresh";
}

TEST_F(FastIOTest, AWriterUnlessHeldKeepsTheEngineStepsOtherwise) {
    DURVWokenReaders woken;
    bool allHeld = true;
    // Readers hold every slot: no slot, no report.
    MakeFifo(1);
    Register(0, SamplingReader);
    Write(1);
    ASSERT_EQ(TryRead(0), 1);
    EXPECT_EQ(fifo->StartWritingUnlessHeld(woken, &allHeld), nullptr);
    EXPECT_TRUE(allHeld);
    EXPECT_EQ(host.kernel.GetNbFifoOverflows(), 1);
    EXPECT_TRUE(host.kernel.Reports().empty()) << LastReport();
    fifo->StopReading(0);

    // No slot at all: refused, as StartWriting refuses it.
    MakeFifo(0);
    EXPECT_EQ(ThrownBy([&] { fifo->StartWritingUnlessHeld(woken, &allHeld); }), -5);
    EXPECT_FALSE(allHeld);
    EXPECT_EQ(LastReport(),
              "Output buffer fatal error : StartWriting has no space where to write. Check that "
              "each call to StartWriting has its corresponding call to StopWriting.");

    // A blocking reader that has not read the slot makes the writer wait, woken for it or not;
    // the engine's abort ends the wait with no slot.
    MakeFifo(1);
    Register(0, NeverSkippingReader);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator handle;
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
    Write(1);
    ASSERT_EQ(own->Wait(0), 0);
    auto writer = RunAsync([&] {
        bool held = true;
        SlotItem* slot = fifo->StartWritingUnlessHeld(woken, &held);
        return std::make_pair(slot, held);
    });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    fifo->writerAbortEvent.Set();
    ASSERT_TRUE(Finishes(writer));
    EXPECT_EQ(writer.get(), std::make_pair(static_cast<SlotItem*>(nullptr), false));
    EXPECT_TRUE(MutexIsFree());
    handle.item = fifo->AchieveStartReadingX(0, 0);
    ASSERT_NE(handle.item, nullptr);
    EXPECT_EQ((*fifo)[handle]->Timestamp(), 1);
    fifo->StopReading(0, handle);
}

// The engine's abort set while a rescanning writer looks at the slots again between two steps
// of its wait (here: kept from its mutex past a step) ends the wait all the same.
TEST_F(FastIOTest, ARescanningWriterKeepsAnAbortSetBetweenItsSteps) {
    MakeFifo(1);
    Register(0, NeverSkippingReader);
    Write(1);
    DURVWokenReaders woken;
    auto writer = RunAsync([&] {
        bool held = true;
        return fifo->StartWritingUnlessHeld(woken, &held);
    });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    fifo->mutex.Lock();
    // Many times the writer's 10 ms step: it wakes and waits for the mutex meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fifo->writerAbortEvent.Set();
    fifo->mutex.Release();
    const bool finished = Finishes(writer);
    if (!finished) {
        kill.Set(); // ends the writer's wait with ModuleDeath
    }
    ASSERT_TRUE(finished) << "the abort was lost";
    EXPECT_EQ(writer.get(), nullptr);
    EXPECT_TRUE(MutexIsFree());
}

// A Wait4NextReader waits even beside a readable slot; woken, it takes the newest readable slot,
// which is an older one when the writer took the slot that woke it back in between.
TEST_F(FastIOTest, Wait4NextWaitsForAPublishThenTakesTheNewestReadable) {
    MakeFifo(2);
    Register(0, Wait4NextReader);
    Register(1, FifoReader);
    Write(1);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator handle;
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle)) << "slot 1 was there before";
    EXPECT_EQ(own->Wait(0), -3);
    Write(2);
    ASSERT_EQ(own->Wait(0), 0);
    handle.item = fifo->AchieveStartReadingX(0, 0);
    ASSERT_NE(handle.item, nullptr);
    EXPECT_EQ((*fifo)[handle]->Timestamp(), 2);
    fifo->StopReading(0, handle);

    ASSERT_EQ(TryRead(1), 1); // held: the writer overwrites 2, then takes 3 back
    ASSERT_FALSE(fifo->StartReadingX(0, &own, &cut, &handle));
    Write(3);
    SlotItem* slot = fifo->StartWriting();
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(own->Wait(0), 0);
    handle.item = fifo->AchieveStartReadingX(0, 0);
    ASSERT_NE(handle.item, nullptr);
    EXPECT_EQ((*fifo)[handle]->Timestamp(), 1);
    fifo->StopReading(0, handle);
    fifo->StopReading(1);
    fifo->PublishStep(slot, true);
}

// A SamplingReader never waits while a slot is readable, even one older than its last sample.
TEST_F(FastIOTest, SamplingTakesTheNewestReadableWithoutWaiting) {
    MakeFifo(2);
    Register(0, SamplingReader);
    Register(1, FifoReader);
    Write(1);
    Write(2);
    ASSERT_EQ(TryRead(1), 1); // held, so the writer takes slot 2 back
    ASSERT_EQ(ReadAndRelease(0), 2);
    SlotItem* slot = fifo->StartWriting();
    EXPECT_TRUE(fifo->DataAvailableInFIFO(0));
    EXPECT_EQ(ReadAndRelease(0), 1);
    slot->value.element.timestamp = 3;
    fifo->PublishStep(slot, false);
    EXPECT_EQ(ReadAndRelease(0), 3);
    fifo->StopReading(1);
}

// An index the FIFO does not know as a reader takes nothing and leaves the handle as it was;
// what it may read is counted as for a reader that does not consume.
TEST_F(FastIOTest, UnregisteredReaderTakesNothing) {
    MakeFifo(2);
    Write(1);
    for (int r : {0, 31, 32, -1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(TryRead(r), -2);
        EXPECT_TRUE(fifo->DataAvailableInFIFO(r));
        EXPECT_EQ(fifo->NbDataAvailable(r), 1);
    }
}

TEST_F(FastIOTest, StopReadingWithoutStartingNamesTheReaderBit) {
    MakeFifo(2);
    struct Case {
        int r;
        char const* text;
    };
    Case const cases[] = {
        {2, "DURVFastIO fatal error : Stop reading without starting (X4)"},
        {31, "DURVFastIO fatal error : Stop reading without starting (X-2147483648)"},
        // Indexes outside the masks have no bit.
        {32, "DURVFastIO fatal error : Stop reading without starting (X0)"},
        {-1, "DURVFastIO fatal error : Stop reading without starting (X0)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.r);
        if (c.r >= 0 && c.r < 32) {
            Register(c.r, FifoReader);
        }
        EXPECT_EQ(ThrownBy([&] { fifo->StopReading(c.r); }), -5);
        EXPECT_EQ(LastReport(), c.text);
        EXPECT_EQ(ThrownBy([&] { fifo->StopReading(c.r, DURVListIterator(fifo->slots.first)); }),
                  -5);
        EXPECT_EQ(LastReport(), c.text);
        EXPECT_TRUE(MutexIsFree());
    }
}

TEST_F(FastIOTest, ReaderSettingsAreCheckedBeforeTheyChange) {
    MakeFifo(2);
    Register(0, FifoReader);
    Register(1, SamplingReader);
    const std::string range = "DURVFastIO fatal error: Output subsampling rate must be an integer "
                              "in the range between 1 and 256 included.";
    struct Case {
        int r;
        int rate; // 0 for SetReaderType(r, LastOrNextReader)
        char const* text;
    };
    Case const cases[] = {
        {0, 256, ""},
        {0, 0, nullptr},
        {0, 257, nullptr},
        {5, 3,
         "DURVFastIO fatal error : trying to set the subsampling rate for a reader that has never "
         "been registered before."},
        {1, 3, "DURVFastIO fatal error : SetSubsamplingRate works only with FIFO readers."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rate);
        host.kernel.ClearReports();
        int thrown = ThrownBy([&] { fifo->SetSubsamplingRate(c.r, c.rate); });
        std::string expected = c.text ? c.text : range;
        EXPECT_EQ(thrown, expected.empty() ? 0 : -5);
        EXPECT_EQ(LastReport(), expected);
    }
    EXPECT_EQ(fifo->readerBytes[0], 255);

    EXPECT_EQ(ThrownBy([&] { fifo->SetReaderType(5, FifoReader); }), -5);
    EXPECT_EQ(LastReport(), "DURVFastIO fatal error : trying to set the reader type for a reader "
                            "that has never been registered before.");
    EXPECT_EQ(ThrownBy([&] { fifo->SetReaderType(1, FifoReader); }), -5);
    EXPECT_EQ(LastReport(), "DURVFastIO fatal error : SetReaderType works only with FIFO readers.");
    fifo->SetReaderType(0, LastOrNextReader);
    EXPECT_EQ(fifo->latestReaders, 1u);
    fifo->SetReaderType(0, NeverSkippingReader);
    EXPECT_EQ(fifo->latestReaders, 0u);
    EXPECT_EQ(fifo->blockingReaders, 1u);
    EXPECT_TRUE(MutexIsFree());
}

TEST_F(FastIOTest, OutputSubsamplingPublishesEveryNthWrite) {
    struct Case {
        int subsampling;
        std::vector<long> published; // of writes 1 to 6, as a SamplingReader sees them
    };
    Case const cases[] = {
        {3, {-1, -1, 3, 3, 3, 6}},
        {1, {1, 2, 3, 4, 5, 6}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.subsampling);
        MakeFifo(4, c.subsampling);
        Register(0, SamplingReader);
        std::vector<long> seen;
        for (long sequence = 1; sequence <= 6; ++sequence) {
            Write(sequence);
            seen.push_back(ReadAndRelease(0));
        }
        EXPECT_EQ(seen, c.published);
    }
}

TEST_F(FastIOTest, CountsOfAvailableAndFreeSlots) {
    MakeFifo(16);
    Register(0, FifoReader);
    Register(1, SamplingReader);
    EXPECT_EQ(fifo->NbFreeSlots(), 16);
    EXPECT_FALSE(fifo->DataAvailableInFIFO(0));
    for (long sequence = 1; sequence <= 5; ++sequence) {
        Write(sequence);
    }
    EXPECT_EQ(fifo->NbFreeSlots(), 11);
    ASSERT_EQ(ReadAndRelease(0), 1);
    ASSERT_EQ(ReadAndRelease(0), 2);
    EXPECT_EQ(fifo->NbDataAvailable(0), 3);
    EXPECT_EQ(fifo->NbDataAvailable(1), 5);
    EXPECT_EQ(fifo->NbFreeSlots(), 13);
    EXPECT_TRUE(fifo->DataAvailableInFIFO(0));
    EXPECT_TRUE(fifo->DataAvailableInFIFO(1));
}

TEST_F(FastIOTest, ResetFifoSizeIsRefusedWhileASlotIsBusy) {
    MakeFifo(2);
    Register(0, SamplingReader);
    Write(1);
    ASSERT_EQ(TryRead(0), 1);
    EXPECT_EQ(ThrownBy([&] { fifo->ResetFifoSize(4); }), -5);
    EXPECT_EQ(LastReport(), "DURVFastIO fatal error : ResetFifoSize is refused while a slot is "
                            "being read or written.");
    EXPECT_EQ(fifo->slots.count, 2);
    fifo->StopReading(0);
    fifo->ResetFifoSize(4);
    ASSERT_EQ(fifo->slots.count, 4);
    for (SlotItem* item = fifo->slots.First(); item; item = item->Next()) {
        EXPECT_EQ(item->value.state, Free);
        EXPECT_EQ(item->value.readingMask | item->value.readMask, 0u);
    }
}

TEST_F(FastIOTest, MonitorWalksNewestFirst) {
    MakeFifo(3);
    Write(1);
    Write(2);
    std::vector<long> stamps;
    for (DURVListIterator it = fifo->InitBegin(); it.item; fifo->InitNext(it)) {
        stamps.push_back((*fifo)[it]->Timestamp());
    }
    EXPECT_EQ(stamps, (std::vector<long>{2, 1, 0}));
    DURVListIterator none;
    fifo->InitNext(none);
    EXPECT_EQ(none.item, nullptr);
}

// The engine turns an output's monitor pointer into a DURVIOMonitor* by itself: the view's
// place is the engine's (the record sizes are pinned where the records are declared).
TEST(DURVFastIOLayout, MonitorViewFollowsTheFifo) {
    DURVEvent kill(false, nullptr);
    std::unique_ptr<Fifo> fifo(Fifo::CreateMonitor(&kill, nullptr, 1, 1));
    auto* view = static_cast<DURVIOMonitor*>(fifo.get());
    EXPECT_EQ(reinterpret_cast<char*>(view) - reinterpret_cast<char*>(fifo.get()), 616);
}

TEST(DURVFastIOLayout, MonitorOperationsSitInTheirSlots) {
    ExpectSlots({
        {"operator[]", 0, SlotOf(&DURVIOMonitor::operator[])},
        {"InitBegin", 1, SlotOf(&DURVIOMonitor::InitBegin)},
        {"InitNext", 2, SlotOf(&DURVIOMonitor::InitNext)},
        // The FIFO's own table: the destructor pair, then the same three.
        {"FIFO operator[]", 2, SlotOf(&Fifo::operator[])},
        {"FIFO InitBegin", 3, SlotOf(&Fifo::InitBegin)},
        {"FIFO InitNext", 4, SlotOf(&Fifo::InitNext)},
    });
}

} // namespace

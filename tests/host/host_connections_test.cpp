// The stand-in engine's connection side: attaching, refusing cycles, detaching, reconnecting,
// the overflow counter and the engine-side reader.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "async_run.h"
#include "durv_io_fixture.h"
#include "durv_kernel_forwarders.h"
#include "durv_module_read_steps.h"
#include "durv_test_module.h"
#include "durv_thrown_by.h"
#include "host_fifo_reader.h"
#include "manual_clock_host.h"

namespace {

class HostConnectionsTest : public testing::Test {
protected:
    // Only modules without their own thread count as sequential, which is what the cycle check in
    // ACycleOfSequentialComponentsIsRefused relies on.
    HostConnectionsTest() {
        connections().SetSequentialTest([](DURVModule* module) { return !module->threaded; });
    }
    HostConnections& connections() { return host.kernel.Connections(); }
    // Publishes one stamped element on the output's FIFO; a failed ASSERT_NE only returns from
    // this helper, so the calling test goes on after a null slot is reported.
    void Write(DURVOutputImplementation& output, long stamp) {
        auto* slot = output.monitor->StartWriting();
        ASSERT_NE(slot, nullptr);
        slot->value.element.timestamp = stamp;
        output.monitor->PublishStep(slot, false);
    }

    ManualClockHost host;
    // The kill event handed to every output the tests make.
    DURVEvent kill{false, nullptr};
    TestModule camera{"cam"};
    TestModule viewer{"viewer"};
};

TEST_F(HostConnectionsTest, AttachRegistersTheReaderAndPublishesTheConnection) {
    // Per reader type, the FIFO's reader counts and first reader byte expected after one attach:
    // the first three types count as FIFO readers, never-skipping ones also as blocking and
    // last-or-next ones also as latest.
    struct Case {
        int type;
        uint32_t fifoReaders, blockingReaders, latestReaders;
        uint8_t readerByte;
    };
    Case const cases[] = {
        {FifoReader, 1, 0, 0, 2},       {NeverSkippingReader, 1, 1, 0, 2},
        {LastOrNextReader, 1, 0, 1, 2}, {Wait4NextReader, 0, 0, 0, 3},
        {SamplingReader, 0, 0, 0, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        auto output = MakeOutput(camera, "out", DURVType::Integer32, 4, kill);
        auto input = MakeInput(viewer, "in", c.type, 3);
        ASSERT_TRUE(DURV::Attach(*output, *input));
        HostFifo& fifo = *output->monitor;
        EXPECT_EQ(input->fifo.load(), &fifo);
        EXPECT_EQ(input->ConnectedOutput(), output.get());
        EXPECT_EQ(input->readerIndex.load(), 0);
        EXPECT_EQ(input->connectionEvent.Wait(0), 0);
        EXPECT_EQ(&input->Type(), &output->Type());
        EXPECT_EQ(output->connectedInputs.count, 1);
        EXPECT_EQ(fifo.registeredReaders, 1u);
        EXPECT_EQ(fifo.fifoReaders, c.fifoReaders);
        EXPECT_EQ(fifo.blockingReaders, c.blockingReaders);
        EXPECT_EQ(fifo.latestReaders, c.latestReaders);
        EXPECT_EQ(fifo.readerBytes[0], c.readerByte);
        EXPECT_EQ(fifo.readerCondition->count, 1);

        // A second input takes the next index, 1; attaching it twice is refused, and detaching
        // both leaves no registered reader and no connected input.
        auto second = MakeInput(viewer, "in2", FifoReader);
        ASSERT_TRUE(DURV::Attach(*output, *second));
        EXPECT_EQ(second->readerIndex.load(), 1);
        EXPECT_FALSE(DURV::Attach(*output, *second)) << "connected already";
        DURV::Detach(*output, *second);
        DURV::Detach(*output, *input);
        EXPECT_FALSE(input->IsConnected());
        EXPECT_EQ(fifo.registeredReaders, 0u);
        EXPECT_EQ(output->connectedInputs.count, 0);
    }
}

TEST_F(HostConnectionsTest, ACycleOfSequentialComponentsIsRefused) {
    TestModule a("a", false), b("b", false), c("c", false), threaded("t", true);
    auto aOut = MakeOutput(a, "out", DURVType::Integer32, 2, kill);
    auto bOut = MakeOutput(b, "out", DURVType::Integer32, 2, kill);
    auto cOut = MakeOutput(c, "out", DURVType::Integer32, 2, kill);
    auto tOut = MakeOutput(threaded, "out", DURVType::Integer32, 2, kill);
    auto aIn = MakeInput(a, "in", FifoReader);
    auto aIn2 = MakeInput(a, "in2", FifoReader);
    auto bIn = MakeInput(b, "in", FifoReader);
    auto cIn = MakeInput(c, "in", FifoReader);
    auto tIn = MakeInput(threaded, "in", FifoReader);
    // Attachment is refused only where it would close a loop of sequential modules; the refused
    // attempt registers no reader on c's output.
    ASSERT_TRUE(DURV::Attach(*aOut, *bIn));
    ASSERT_TRUE(DURV::Attach(*bOut, *cIn));
    EXPECT_FALSE(DURV::Attach(*cOut, *aIn)) << "a -> b -> c -> a";
    EXPECT_FALSE(DURV::Attach(*aOut, *aIn2)) << "a -> a";
    EXPECT_FALSE(aIn->IsConnected());
    EXPECT_EQ(cOut->monitor->registeredReaders, 0u);
    // c feeds t and t feeds a, closing a → b → c → t → a, yet it is allowed because t is threaded.
    ASSERT_TRUE(DURV::Attach(*cOut, *tIn));
    EXPECT_TRUE(DURV::Attach(*tOut, *aIn)) << "a threaded component breaks the cycle";
}

TEST_F(HostConnectionsTest, DetachWakesAWriterWaitingForTheReader) {
    // One slot and a never-skipping reader that never reads: after the first write, StartWriting
    // blocks waiting for that reader to consume it.
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 1, kill);
    auto input = MakeInput(viewer, "in", NeverSkippingReader);
    ASSERT_TRUE(DURV::Attach(*output, *input));
    Write(*output, 1);
    auto writer = RunAsync([&] { return output->monitor->StartWriting(); });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
    // The detach releases the blocked writer with a slot, and its wait is not counted as an
    // overflow.
    DURV::Detach(*output, *input);
    ASSERT_TRUE(Finishes(writer));
    EXPECT_NE(writer.get(), nullptr);
    EXPECT_EQ(output->NbFIFOOverflows(), 0);
}

TEST_F(HostConnectionsTest, ReconnectWaitsForTheReadersAcknowledgement) {
    auto first = MakeOutput(camera, "first", DURVType::Integer32, 2, kill);
    auto second = MakeOutput(camera, "second", DURVType::Integer32, 2, kill);
    auto input = MakeInput(viewer, "in", FifoReader);
    ASSERT_TRUE(DURV::Attach(*first, *input));

    // With a zero timeout and no reader to answer, Reconnect fails and changes nothing: the input
    // stays on first and the flag is lowered.
    EXPECT_FALSE(connections().Reconnect(*input, second.get(), 0)) << "no reader answers";
    EXPECT_EQ(input->ConnectedOutput(), first.get());
    EXPECT_FALSE(input->reconnecting.IsRaised());

    // The reader side of the handshake: woken through interruptEvent, it sees reconnecting raised
    // and answers by leaving its read, which lets the Reconnect given -1 finish.
    auto reader = RunAsync([&] {
        EXPECT_EQ(input->interruptEvent.Wait(GenerousWaitMicroseconds), 0);
        EXPECT_TRUE(input->reconnecting.IsRaised());
        DURVPrivate::ExitStartReading(*input);
    });
    EXPECT_TRUE(connections().Reconnect(*input, second.get(), -1));
    ASSERT_TRUE(Finishes(reader));
    // The input now reads from second's FIFO, and first has lost its only reader.
    EXPECT_EQ(input->fifo.load(), second->monitor);
    EXPECT_EQ(first->monitor->registeredReaders, 0u);
    EXPECT_EQ(first->connectedInputs.count, 0);
    EXPECT_EQ(second->connectedInputs.count, 1);
}

TEST_F(HostConnectionsTest, OverflowsAreCountedPerOutput) {
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 1, kill);
    auto input = MakeInput(viewer, "in", FifoReader);
    ASSERT_TRUE(DURV::Attach(*output, *input));
    // One slot and a reader that never reads: each write after the first overwrites an unread
    // element, so three writes give two overflows, counted on the output and in the engine-wide
    // total.
    Write(*output, 1);
    Write(*output, 2);
    Write(*output, 3);
    EXPECT_EQ(output->NbFIFOOverflows(), 2);
    EXPECT_EQ(DURV::GetNbFifoOverflows(), 2);
}

TEST_F(HostConnectionsTest, EngineSideReaderReceivesEveryElement) {
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 2, kill);
    std::mutex mutex;
    std::vector<long> stamps;
    DURVEvent fifth(false, nullptr);
    // A never-skipping reader is never overwritten, so all five stamps must arrive, in order, even
    // through two slots; the mutex guards the vector against the test thread's final read.
    HostReader reader(*output, NeverSkippingReader, [&](DURVIOElt& element) {
        std::lock_guard<std::mutex> lock(mutex);
        stamps.push_back(element.Timestamp());
        if (stamps.size() == 5) {
            fifth.Set();
        }
    });
    ASSERT_TRUE(reader.Registered());
    for (long stamp = 1; stamp <= 5; ++stamp) {
        Write(*output, stamp);
    }
    ASSERT_EQ(fifth.Wait(GenerousWaitMicroseconds), 0);
    // Stop unregisters the reader from the FIFO.
    reader.Stop();
    EXPECT_EQ(stamps, (std::vector<long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(output->monitor->registeredReaders, 0u);
}

// The engine detaches a viewer that holds an element: the detachment does not wait for it, and
// the viewer keeps its element whole while the writer writes on and then shuts down, letting go
// of its buffers. Its reader index stays out of use until the element is given back, which frees
// the buffers the shutdown kept for it.
TEST_F(HostConnectionsTest, DetachLeavesAHeldElementWholeToItsReader) {
    // Each slot holds 64 KiB filled with one byte value; whole() checks that every byte of the
    // held element is still 42.
    constexpr int SlotBytes = 1 << 16;
    auto output = MakeOutput(camera, "out", DURVType::Vector | DURVType::Integer8, 2, kill);
    auto write = [&](int8_t value) {
        auto* slot = output->monitor->StartWriting();
        ASSERT_NE(slot, nullptr);
        std::memset(slot->value.element.Data(), value, SlotBytes);
        output->monitor->PublishStep(slot, false);
    };
    auto whole = [](DURVIOElt& element) {
        auto const* data = static_cast<int8_t const*>(element.Data());
        return data && std::count(data, data + SlotBytes, 42) == SlotBytes;
    };
    auto input = MakeInput(viewer, "in", SamplingReader);
    ASSERT_TRUE(DURV::Attach(*output, *input));
    output->AllocOutputBuffer(SlotBytes, true);
    write(42);
    DURVIOElt* element = viewer.StartReading(*input);
    ASSERT_NE(element, nullptr);
    HostFifo& fifo = *output->monitor;
    // The viewer's reader index and held slot are kept so the test can give the element back
    // itself once the detach has forgotten them.
    int const r = input->readerIndex.load();
    DURVListIterator const held = input->heldSlots[0];

    // Run on a thread so that a detach waiting for the held element shows as Finishes failing
    // instead of hanging the test.
    auto detach = RunAsync([&] { DURV::Detach(*output, *input); });
    ASSERT_TRUE(Finishes(detach));
    EXPECT_EQ(input->fifo.load(), nullptr);
    EXPECT_EQ(output->connectedInputs.count, 0);

    auto other = MakeInput(viewer, "other", FifoReader);
    ASSERT_TRUE(DURV::Attach(*output, *other));
    // The held index is still in use, so the new reader gets another.
    EXPECT_NE(other->readerIndex.load(), r);
    // Four writes through two slots, with a FIFO reader that never reads, must leave the held
    // element untouched.
    for (int8_t value = 1; value <= 4; ++value)
        write(value);
    EXPECT_TRUE(whole(*element)) << "the writer wrote into the held element";
    DURV::Detach(*output, *other);
    // Freeing the output's buffers must keep the held slot's buffer alive.
    output->FreeBuffer();
    EXPECT_TRUE(whole(*element));

    // Giving the element back under the old index frees it: index 0, the first one handed out, is
    // free again.
    fifo.StopReading(r, held);
    EXPECT_EQ(HostReaderRegistration::FreeIndex(fifo), 0);
}

// A module waiting in a read of the input is pulled out of it before the detachment, as the
// engine does: its wait never outlives the output, which goes once its inputs are detached. The
// read then waits for a new connection, and a kill ends it.
TEST_F(HostConnectionsTest, DetachPullsAWaitingReaderOutOfTheOutputsFifo) {
    // For both reader types the read blocks in the output's FIFO, the detach pulls it out, and the
    // output is destroyed before the read ends.
    for (int type : {FifoReader, Wait4NextReader}) {
        SCOPED_TRACE(type);
        auto output = MakeOutput(camera, "out", DURVType::Integer32, 2, kill);
        auto input = MakeInput(viewer, "in", type);
        ASSERT_TRUE(DURV::Attach(*output, *input));
        viewer.Start();
        // ThrownBy returns the int the read throws; Die makes it throw 0xDEAD, the same value the
        // variants tests treat as a normal end.
        auto read = RunAsync([&] { return ThrownBy([&] { viewer.StartReading(*input); }); });
        ASSERT_TRUE(host.AwaitBlockedWaits(1));

        auto detach = RunAsync([&] { DURV::Detach(*output, *input); });
        ASSERT_TRUE(Finishes(detach));
        output.reset();
        // With the output gone, the read blocks again, now waiting for a new connection instead of
        // in the FIFO.
        ASSERT_TRUE(host.AwaitBlockedWaits(1)) << "waits for a connection";
        viewer.Die();
        ASSERT_TRUE(Finishes(read));
        EXPECT_EQ(read.get(), 0xDEAD);
        // A detach is not a reconnect, so the flag stays lowered.
        EXPECT_FALSE(input->reconnecting.IsRaised());
    }
}

TEST_F(HostConnectionsTest, EngineSideSamplingReaderStopsWhileAnImageStaysReadable) {
    // The reader takes the one readable element again at once, never waiting on anything that
    // Stop could cut.
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 2, kill);
    std::atomic<int> reads{0};
    HostReader reader(*output, SamplingReader, [&](DURVIOElt&) { ++reads; });
    ASSERT_TRUE(reader.Registered());
    Write(*output, 1);
    // More than one read of a single written element shows the sampling reader takes it again
    // without waiting for a new one.
    ASSERT_TRUE(Eventually([&] { return reads.load() > 1; }));
    // Stop must end a reader that never blocks, so it runs where Finishes can time it.
    auto stopped = RunAsync([&] { reader.Stop(); });
    ASSERT_TRUE(Finishes(stopped));
    EXPECT_EQ(output->monitor->registeredReaders, 0u);
}

} // namespace

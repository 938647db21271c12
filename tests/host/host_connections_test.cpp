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
#include "heap_in_use.h"
#include "host_fifo_reader.h"
#include "manual_clock_host.h"

namespace {

class HostConnectionsTest : public testing::Test {
protected:
    HostConnectionsTest() {
        connections().SetSequentialTest([](DURVModule* module) { return !module->threaded; });
    }
    HostConnections& connections() { return host.kernel.Connections(); }
    void Write(DURVOutputImplementation& output, long stamp) {
        auto* slot = output.monitor->StartWriting();
        ASSERT_NE(slot, nullptr);
        slot->value.element.timestamp = stamp;
        output.monitor->PublishStep(slot, false);
    }

    ManualClockHost host;
    DURVEvent kill{false, nullptr};
    TestModule camera{"cam"};
    TestModule viewer{"viewer"};
};

TEST_F(HostConnectionsTest, AttachRegistersTheReaderAndPublishesTheConnection) {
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
    ASSERT_TRUE(DURV::Attach(*aOut, *bIn));
    ASSERT_TRUE(DURV::Attach(*bOut, *cIn));
    EXPECT_FALSE(DURV::Attach(*cOut, *aIn)) << "a -> b -> c -> a";
    EXPECT_FALSE(DURV::Attach(*aOut, *aIn2)) << "a -> a";
    EXPECT_FALSE(aIn->IsConnected());
    EXPECT_EQ(cOut->monitor->registeredReaders, 0u);
    ASSERT_TRUE(DURV::Attach(*cOut, *tIn));
    EXPECT_TRUE(DURV::Attach(*tOut, *aIn)) << "a threaded component breaks the cycle";
}

TEST_F(HostConnectionsTest, DetachWakesAWriterWaitingForTheReader) {
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 1, kill);
    auto input = MakeInput(viewer, "in", NeverSkippingReader);
    ASSERT_TRUE(DURV::Attach(*output, *input));
    Write(*output, 1);
    auto writer = RunAsync([&] { return output->monitor->StartWriting(); });
    ASSERT_TRUE(host.AwaitBlockedWaits(1));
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

    EXPECT_FALSE(connections().Reconnect(*input, second.get(), 0)) << "no reader answers";
    EXPECT_EQ(input->ConnectedOutput(), first.get());
    EXPECT_FALSE(input->reconnecting.IsRaised());

    auto reader = RunAsync([&] {
        EXPECT_EQ(input->interruptEvent.Wait(GenerousWaitMicroseconds), 0);
        EXPECT_TRUE(input->reconnecting.IsRaised());
        DURVPrivate::ExitStartReading(*input);
    });
    EXPECT_TRUE(connections().Reconnect(*input, second.get(), -1));
    ASSERT_TRUE(Finishes(reader));
    EXPECT_EQ(input->fifo.load(), second->monitor);
    EXPECT_EQ(first->monitor->registeredReaders, 0u);
    EXPECT_EQ(first->connectedInputs.count, 0);
    EXPECT_EQ(second->connectedInputs.count, 1);
}

TEST_F(HostConnectionsTest, OverflowsAreCountedPerOutput) {
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 1, kill);
    auto input = MakeInput(viewer, "in", FifoReader);
    ASSERT_TRUE(DURV::Attach(*output, *input));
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
    reader.Stop();
    EXPECT_EQ(stamps, (std::vector<long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(output->monitor->registeredReaders, 0u);
}

// A viewer keeps an element past its writer's shutdown, which makes every slot Free and frees
// the buffer, so its slot is retired from the FIFO, and the engine detaches the viewer
// meanwhile: the detachment waits until the viewer lets go, and the element stays whole while
// the writer starts and shuts down again. Cycles at the one reader index that each new attachment
// takes again keep neither slots nor blocks.
TEST_F(HostConnectionsTest, DetachWaitsForAnElementKeptPastTheWritersShutdown) {
    constexpr int SlotBytes = 1 << 20;
    constexpr int Cycles = 24;
    auto output = MakeOutput(camera, "out", DURVType::Vector | DURVType::Integer8, 2, kill);
    auto input = MakeInput(viewer, "in", SamplingReader);
    auto shutdown = [&] {
        {
            DURVMutexGuard guard(output->monitor->mutex);
            for (auto* slot = output->monitor->slots.First(); slot; slot = slot->Next())
                slot->value.state = Free;
        }
        output->FreeBuffer();
    };
    auto cycle = [&] {
        ASSERT_TRUE(DURV::Attach(*output, *input));
        ASSERT_EQ(input->readerIndex.load(), 0);
        output->AllocOutputBuffer(SlotBytes, true);
        auto* slot = output->monitor->StartWriting();
        std::memset(slot->value.element.Data(), 42, SlotBytes);
        output->monitor->PublishStep(slot, false);
        DURVIOElt* element = viewer.StartReading(*input);
        ASSERT_NE(element, nullptr);
        shutdown();
        auto detach = RunAsync([&] { DURV::Detach(*output, *input); });
        EXPECT_NE(detach.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
        output->AllocOutputBuffer(SlotBytes, true);
        shutdown();
        auto const* data = static_cast<int8_t const*>(element->Data());
        EXPECT_EQ(std::count(data, data + SlotBytes, 42), SlotBytes);
        viewer.StopReading(*input);
        ASSERT_TRUE(Finishes(detach));
        EXPECT_EQ(input->fifo.load(), nullptr);
    };
    cycle();
    host.kernel.ClearReports();
    size_t const before = HeapInUse();
    for (int i = 0; i < Cycles && !HasFatalFailure(); ++i) {
        cycle();
        host.kernel.ClearReports();
    }
    EXPECT_LT(HeapInUse(), before + 4 * size_t{SlotBytes})
        << "the slots retired in " << Cycles << " cycles, or their blocks, are still held";
}

// A reader that never lets go does not hold its detachment up for good: the detach gives up after
// the release wait, reports the input and detaches it; what it held stays taken.
TEST_F(HostConnectionsTest, DetachOfAReaderThatNeverLetsGoIsReportedAfterTheReleaseWait) {
    connections().SetReleaseWait(std::chrono::milliseconds(100));
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 2, kill);
    auto input = MakeInput(viewer, "in", SamplingReader);
    ASSERT_TRUE(DURV::Attach(*output, *input));
    Write(*output, 1);
    ASSERT_NE(viewer.StartReading(*input), nullptr);

    auto detach = RunAsync([&] { DURV::Detach(*output, *input); });

    ASSERT_TRUE(Finishes(detach));
    EXPECT_EQ(input->fifo.load(), nullptr);
    auto const reports = host.kernel.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().text, "Detach: viewer.in still holds elements of cam.out after 100 "
                                   "ms; detached all the same, they stay taken");
}

// A module waiting in a read of the input is pulled out of it before the detachment, as the
// engine does: its wait never outlives the output, which goes once its inputs are detached. The
// read then waits for a new connection, and a kill ends it.
TEST_F(HostConnectionsTest, DetachPullsAWaitingReaderOutOfTheOutputsFifo) {
    for (int type : {FifoReader, Wait4NextReader}) {
        SCOPED_TRACE(type);
        auto output = MakeOutput(camera, "out", DURVType::Integer32, 2, kill);
        auto input = MakeInput(viewer, "in", type);
        ASSERT_TRUE(DURV::Attach(*output, *input));
        viewer.Start();
        auto read = RunAsync([&] { return ThrownBy([&] { viewer.StartReading(*input); }); });
        ASSERT_TRUE(host.AwaitBlockedWaits(1));

        auto detach = RunAsync([&] { DURV::Detach(*output, *input); });
        ASSERT_TRUE(Finishes(detach));
        output.reset();
        ASSERT_TRUE(host.AwaitBlockedWaits(1)) << "waits for a connection";
        viewer.Die();
        ASSERT_TRUE(Finishes(read));
        EXPECT_EQ(read.get(), 0xDEAD);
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
    ASSERT_TRUE(Eventually([&] { return reads.load() > 1; }));
    auto stopped = RunAsync([&] { reader.Stop(); });
    ASSERT_TRUE(Finishes(stopped));
    EXPECT_EQ(output->monitor->registeredReaders, 0u);
}

} // namespace

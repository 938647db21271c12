// Shutdown through the host: the death wait, the walk that frees the readers of the outputs, and
// what stays alive under a component or a reader that outlasts them.
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "async_run.h"
#include "component_fixture.h"
#include "durv_thrown_by.h"
#include "generous_wait.h"

namespace {

using ComponentShutdownTest = ComponentFixture;

class ManualClockShutdownTest : public ComponentFixture {
protected:
    ManualClockShutdownTest() : ComponentFixture(HostClock::Mode::Manual) {}

    // Runs call on a thread of its own and moves accurate time on, one second per step, until
    // the call has given up waiting and returned: its return is the latch, so a call that starts
    // late only takes more steps. Its result, false when it did not return within the generous
    // bound.
    template <typename Call> bool AdvanceUntilDone(Call call) {
        auto done = RunAsync(call);
        auto const end = std::chrono::steady_clock::now() + GenerousWait;
        while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            host.Clock().Advance(1000000);
        }
        return done.get();
    }

    // Shuts the component down, stepping time through its death wait.
    bool ShutdownStepping(DURVComponent& component) {
        return AdvanceUntilDone([&] {
            component.Shutdown();
            return true;
        });
    }
};

// A Dynamic pass that declares one dynamic element, "extra", while "mode" is "x".
ProbeComponent::Hook DeclaresExtraInModeX(bool output) {
    return [output](ProbeComponent& self) {
        if (ModeOf(self) != "x")
            return;
        if (output)
            self.NewOutput(0, "extra");
        else
            self.NewInput(0, "extra");
    };
}

DURVOutputImplementation& OutputOf(DURVComponent& component) {
    return *static_cast<DURVOutputImplementation*>(component.Output(0));
}

} // namespace

TEST_F(ManualClockShutdownTest, ShutdownOfAComponentThatRefusesToDie) {
    model.definition.threaded = true;
    ProbeComponent* component = Make("t");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DURVEvent coreRuns(false, nullptr);
    component->onCore = [&](ProbeComponent&) {
        coreRuns.Set();
        released.wait(); // deaf to the kill event
    };
    component->Start();
    ASSERT_EQ(coreRuns.Wait(GenerousWaitMicroseconds), 0);

    ASSERT_TRUE(ShutdownStepping(*component));

    EXPECT_TRUE(Reported("Component t refuses to die after 10 seconds. The component model probe "
                         "must be bugged."));
    EXPECT_FALSE(component->IsDead());
    EXPECT_EQ(OutputOf(*component).bufferBlock, nullptr);
    // The host keeps a component that is still alive.
    EXPECT_FALSE(AdvanceUntilDone([&] { return HostComponents::Destroy(host, component); }));

    release.set_value();
    EXPECT_TRUE(Eventually([&] { return component->IsDead(); }));
}

// The writer is deaf to the kill request in the middle of a write when the death wait gives up:
// its slot stays taken and the block under it stays until its thread ends, so the write lands in
// live memory and the element it publishes carries its data.
TEST_F(ManualClockShutdownTest, AWriterThatOutlivesTheDeathWaitKeepsItsBlock) {
    ProbeModel& writerModel = NewModel();
    writerModel.definition.threaded = true;
    ProbeComponent* writer = Make("w", writerModel);
    ProbeComponent* reader = Make("r"); // sequential: its Core runs in the writer's thread
    ASSERT_TRUE(host.Attach(*writer->Output(0), *reader->Input(0)));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DURVEvent writing(false, nullptr);
    writer->onCore = [&](ProbeComponent& self) {
        DURVIOElt* element = self.StartWriting(*self.Output(0));
        writing.Set();
        released.wait();
        element->Integer32(0) = 7;
        self.StopWriting(element);
    };
    reader->Start();
    writer->Start();
    ASSERT_EQ(writing.Wait(GenerousWaitMicroseconds), 0);

    ASSERT_TRUE(ShutdownStepping(*writer));

    EXPECT_FALSE(writer->IsDead());
    EXPECT_TRUE(Reported("Output w.out: a slot is still being written; its buffer is kept until "
                         "it is released."));
    EXPECT_NE(OutputOf(*writer).bufferBlock, nullptr);
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return writer->IsDead(); }));
    EXPECT_EQ(reader->Calls(), (std::vector<std::string>{"Birth", "Core 7"}));
    // Released when the writer's thread ended.
    EXPECT_EQ(OutputOf(*writer).bufferBlock, nullptr);
    // Nothing is left taken: the writer starts and writes again.
    writer->onCore = BlockUntilKilled;
    EXPECT_EQ(ThrownBy([&] { writer->Start(); }), 0);
    EXPECT_TRUE(ShutdownStepping(*writer));
    EXPECT_TRUE(writer->IsDead());
    reader->Shutdown();
    host.Detach(*writer->Output(0), *reader->Input(0));
}

TEST_F(ComponentShutdownTest, ShutdownDoesNotWaitForeverForAReaderThatHoldsAnElement) {
    host.SetIntegerProperty("Engine.shutdownTimeout", 200000);
    ProbeComponent* source = Make("src");
    ProbeModel& readerModel = NewModel();
    readerModel.definition.threaded = true;
    ProbeComponent* reader = Make("dst", readerModel);
    ASSERT_TRUE(host.Attach(*source->Output(0), *reader->Input(0)));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DURVEvent holding(false, nullptr);
    int32_t const* heldValue = nullptr;
    reader->onCore = [&](ProbeComponent& self) {
        // As a reader at work does, it keeps a pointer into its element's data.
        heldValue = &self.StartReading(*self.Input(0))->Integer32(0);
        holding.Set();
        released.wait(); // holds the element and never comes back to read
        self.StopReading(*self.Input(0));
        BlockUntilKilled(self);
    };
    reader->Start();
    source->Start();
    Write(*source->Output(0), 1);
    ASSERT_EQ(holding.Wait(GenerousWaitMicroseconds), 0);

    source->Shutdown();

    EXPECT_TRUE(Reported("Component src: the reader dst.in did not leave its read within the "
                         "shutdown time-out."));
    EXPECT_TRUE(source->IsDead());
    // The reader still holds its element: its slot and the block under it stay valid.
    EXPECT_TRUE(Reported("Output src.out: a slot is still being read; its buffer is kept until it "
                         "is released."));
    EXPECT_NE(OutputOf(*source).bufferBlock, nullptr);
    ASSERT_NE(heldValue, nullptr);
    EXPECT_EQ(*heldValue, 1);
    release.set_value();
    reader->Shutdown();
    EXPECT_TRUE(reader->IsDead());
    // Released: a new start gives the kept block back and allocates again.
    EXPECT_EQ(ThrownBy([&] { source->Start(); }), 0);
    source->Shutdown();
    host.Detach(*source->Output(0), *reader->Input(0));
}

TEST_F(ComponentShutdownTest, ShutdownWakesAReaderBlockedInItsRead) {
    ProbeComponent* source = Make("src");
    ProbeModel& readerModel = NewModel();
    readerModel.definition.threaded = true;
    ProbeComponent* reader = Make("dst", readerModel);
    ASSERT_TRUE(host.Attach(*source->Output(0), *reader->Input(0)));
    reader->Start(); // its Core blocks in a read of the empty FIFO
    source->Start();
    auto& input = static_cast<DURVInputImplementation&>(*reader->Input(0));
    ASSERT_TRUE(Eventually([&] {
        DURVMutexGuard guard(input.inputMutex);
        return input.insideStartReading != 0;
    }));

    source->Shutdown();

    EXPECT_TRUE(source->IsDead());
    EXPECT_FALSE(Reported("Component src: the reader dst.in did not leave its read within the "
                          "shutdown time-out."));
    EXPECT_EQ(input.reconnecting.load(), 0);
    reader->Shutdown();
    host.Detach(*source->Output(0), *reader->Input(0));
}

// While the shutdown of src waits for a reader that holds an element, another thread's Set runs
// a Dynamic pass that removes a dynamic element still ahead of the walk: an output of src, or a
// downstream input connected to src's output. The removed element must not be used: a pass on
// src waits for the end of the shutdown, and the downstream input is looked up again after the
// wait.
TEST_F(ComponentShutdownTest, TheReaderWalkOutlastsADynamicPass) {
    struct Case {
        char const* what;
        bool ownOutput; // else a downstream input
    } const cases[] = {{"an output of the component", true}, {"a downstream input", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeComponent* source = Make("src", NewModel());
        ProbeModel& holderModel = NewModel();
        holderModel.definition.threaded = true;
        ProbeComponent* holder = Make("hold", holderModel);
        ProbeComponent* downstream = Make("dst", NewModel()); // never started
        ProbeComponent* changed = c.ownOutput ? source : downstream;
        changed->onDynamic = DeclaresExtraInModeX(c.ownOutput);
        SetMode(*changed, "x");
        DURVOutput& out = *source->Output(0);
        auto& held = static_cast<DURVInputImplementation&>(*holder->Input(0));
        ASSERT_TRUE(host.Attach(out, held));
        if (!c.ownOutput) {
            ASSERT_TRUE(host.Attach(out, *downstream->Input("extra")));
        }
        std::atomic<bool> changeDone{false};
        DURVEvent holding(false, nullptr);
        holder->onCore = [&](ProbeComponent& self) {
            if (!self.StartReading(held))
                return;
            holding.Set();
            // Lets go once the pass is over, or once it waits for the shutdown to end.
            Eventually([&] { return changeDone.load() || source->componentLock.IsWaiting(); });
            self.StopReading(held);
            BlockUntilKilled(self);
        };
        holder->Start();
        source->Start();
        Write(out, 1);
        ASSERT_EQ(holding.Wait(GenerousWaitMicroseconds), 0);
        auto change = RunAsync([&] {
            Eventually([&] { return held.reconnecting.load() != 0; });
            SetMode(*changed, "");
            changeDone = true;
        });

        source->Shutdown();

        ASSERT_TRUE(Finishes(change));
        EXPECT_TRUE(source->IsDead());
        EXPECT_FALSE(changed->HasOutput("extra") || changed->HasInput("extra"));
        EXPECT_EQ(held.reconnecting.load(), 0);
        EXPECT_FALSE(Reported("Component src: the reader hold.in did not leave its read within "
                              "the shutdown time-out."));
        holder->Shutdown();
        host.Detach(out, held);
        for (; !made.empty(); made.pop_back())
            EXPECT_TRUE(HostComponents::Destroy(host, made.back()));
    }
}

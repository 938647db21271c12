// Shutdown through the host: the death wait, the walk that frees the readers of the outputs, and
// what stays alive under a component or a reader that outlasts them.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "async_run.h"
#include "component_fixture.h"
#include "durv_engine_properties.h"
#include "durv_thrown_by.h"
#include "generous_wait.h"
#include "reader_walk.h"

namespace {

DURVInputImplementation& InputOf(DURVComponent& component) {
    return *static_cast<DURVInputImplementation*>(component.Input(0));
}

// A threaded reader's Core that takes one element of its first input, sets `holding`, keeps the
// element until `released` is ready (deaf to every request meanwhile), lets it go and waits to
// be killed.
ProbeComponent::Hook HoldsUntil(std::shared_future<void> released, DURVEvent& holding) {
    return [released, &holding](ProbeComponent& self) {
        DURVInput& input = *self.Input(0);
        if (!self.StartReading(input))
            return;
        holding.Set();
        released.wait();
        self.StopReading(input);
        BlockUntilKilled(self);
    };
}

// A sequential source "src" feeding a threaded reader "hold" that holds the element written.
struct HeldDiagram {
    ProbeComponent* source;
    ProbeComponent* holder;
    std::promise<void> release;
    DURVEvent holding{false, nullptr};
};

// The fixture, on the real clock or on a manual one.
class ShutdownFixture : public ComponentFixture {
protected:
    explicit ShutdownFixture(HostClock::Mode mode = HostClock::Mode::Real)
        : ComponentFixture(mode) {}

    // Builds the held diagram and waits until the holder holds the element written.
    void MakeHeld(HeldDiagram& diagram) {
        diagram.source = Make("src", NewModel());
        ProbeModel& holderModel = NewModel();
        holderModel.definition.threaded = true;
        diagram.holder = Make("hold", holderModel);
        ASSERT_TRUE(host.Attach(*diagram.source->Output(0), *diagram.holder->Input(0)));
        diagram.holder->onCore = HoldsUntil(diagram.release.get_future().share(), diagram.holding);
        diagram.holder->Start();
        diagram.source->Start();
        Write(*diagram.source->Output(0), 1);
        ASSERT_EQ(diagram.holding.Wait(GenerousWaitMicroseconds), 0);
    }

    // Makes a sequential "src" and a threaded "dst" that reads src.out, starts dst and waits
    // until its Core blocks in a read of the empty FIFO.
    void MakeBlockedReader(ProbeComponent** source, ProbeComponent** reader) {
        *source = Make("src");
        ProbeModel& readerModel = NewModel();
        readerModel.definition.threaded = true;
        *reader = Make("dst", readerModel);
        ASSERT_TRUE(host.Attach(*(*source)->Output(0), *(*reader)->Input(0)));
        (*reader)->Start();
        DURVInputImplementation& input = InputOf(**reader);
        ASSERT_TRUE(Eventually([&] {
            DURVMutexGuard guard(input.inputMutex);
            return input.insideStartReading != 0;
        }));
    }
};

using ComponentShutdownTest = ShutdownFixture;

class ManualClockShutdownTest : public ShutdownFixture {
protected:
    ManualClockShutdownTest() : ShutdownFixture(HostClock::Mode::Manual) {}

    // Runs call on a thread of its own and moves accurate time on, one second per step, until
    // the call has given up waiting and returned: its return is the latch, so a call that starts
    // late only takes more steps. Its result, false when it did not return within the generous
    // bound.
    template <typename Call> bool AdvanceUntilDone(Call call) {
        auto done = RunAsync(call);
        return AdvanceUntil(done);
    }
    bool AdvanceUntil(std::future<bool>& done) {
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

// A Dynamic pass that declares the dynamic input "extra" while "mode" is "x".
void DeclaresExtraInModeX(ProbeComponent& self) {
    if (ModeOf(self) == "x")
        self.NewInput(0, "extra");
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
// the clean-up makes its slot Free, but the block under it stays, so the write lands in live
// memory and the element it publishes carries its data; a new start allocates a block of its own.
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
    EXPECT_EQ(OutputOf(*writer).bufferBlock, nullptr);
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return writer->IsDead(); }));
    EXPECT_EQ(reader->Calls(), (std::vector<std::string>{"Birth", "Core 7"}));
    // Nothing is left taken: the writer starts and writes again.
    writer->onCore = BlockUntilKilled;
    EXPECT_EQ(ThrownBy([&] { writer->Start(); }), 0);
    EXPECT_TRUE(ShutdownStepping(*writer));
    EXPECT_TRUE(writer->IsDead());
    reader->Shutdown();
    host.Detach(*writer->Output(0), *reader->Input(0));
}

TEST_F(ComponentShutdownTest, ShutdownWakesAReaderBlockedInItsRead) {
    ProbeComponent* source = nullptr;
    ProbeComponent* reader = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeBlockedReader(&source, &reader));
    source->Start();
    DURVInputImplementation& input = InputOf(*reader);

    source->Shutdown();

    EXPECT_TRUE(source->IsDead());
    EXPECT_FALSE(input.reconnecting.IsRaised());
    reader->Shutdown();
    host.Detach(*source->Output(0), *reader->Input(0));
}

// The shutdown waits without limit for a reader that holds an element; the reader lets go at its
// next read and acknowledges then, and the shutdown ends with the hand-shake over.
TEST_F(ComponentShutdownTest, TheShutdownWaitsUntilAHoldingReaderLetsGo) {
    HeldDiagram diagram;
    ASSERT_NO_FATAL_FAILURE(MakeHeld(diagram));
    DURVInputImplementation& held = InputOf(*diagram.holder);
    auto shutdown = RunAsync([&] { diagram.source->Shutdown(); });
    ASSERT_TRUE(Eventually([&] { return held.reconnecting.IsRaised(); }));
    EXPECT_EQ(shutdown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the shutdown went on while the reader held its element";

    diagram.release.set_value();

    ASSERT_TRUE(Finishes(shutdown));
    EXPECT_TRUE(diagram.source->IsDead());
    EXPECT_EQ(held.heldCount.load(), 0);
    EXPECT_FALSE(held.reconnecting.IsRaised());
    diagram.holder->Shutdown();
    host.Detach(*diagram.source->Output(0), held);
}

// While the shutdown of src waits for a reader that holds an element, another thread's Set runs
// a Dynamic pass of a downstream component that removes its input connected to src's output,
// still ahead of the walk: the removed input must not be used, so the walk looks it up again
// after the wait. (A pass of src itself that removed one of its outputs meanwhile would change
// the lists that the shutdown walks: the engine's own steps leave that open, ENGINE_INTEGRATION.md
// says.)
TEST_F(ComponentShutdownTest, TheReaderWalkOutlastsADynamicPass) {
    ProbeComponent* source = Make("src", NewModel());
    ProbeModel& holderModel = NewModel();
    holderModel.definition.threaded = true;
    ProbeComponent* holder = Make("hold", holderModel);
    ProbeComponent* downstream = Make("dst", NewModel()); // never started
    downstream->onDynamic = DeclaresExtraInModeX;
    SetMode(*downstream, "x");
    DURVOutput& out = *source->Output(0);
    auto& held = static_cast<DURVInputImplementation&>(*holder->Input(0));
    ASSERT_TRUE(host.Attach(out, held));
    ASSERT_TRUE(host.Attach(out, *downstream->Input("extra")));
    std::atomic<bool> changeDone{false};
    DURVEvent holding(false, nullptr);
    holder->onCore = [&](ProbeComponent& self) {
        if (!self.StartReading(held))
            return;
        holding.Set();
        // Lets go once the Set has returned: its pass is over, never waiting for the walk.
        Eventually([&] { return changeDone.load(); });
        self.StopReading(held);
        BlockUntilKilled(self);
    };
    holder->Start();
    source->Start();
    Write(out, 1);
    ASSERT_EQ(holding.Wait(GenerousWaitMicroseconds), 0);
    auto change = RunAsync([&] {
        Eventually([&] { return held.reconnecting.IsRaised(); });
        SetMode(*downstream, "");
        changeDone = true;
    });

    source->Shutdown();

    ASSERT_TRUE(Finishes(change));
    EXPECT_TRUE(source->IsDead());
    EXPECT_FALSE(downstream->HasInput("extra"));
    EXPECT_FALSE(held.reconnecting.IsRaised());
    holder->Shutdown();
    host.Detach(out, held);
}

// An engine whose reconnection never ends (its flag stays up): the reader that acknowledged it
// still dies when it is told to.
TEST_F(ComponentShutdownTest, AReaderWaitingForAReconnectionDiesWhenToldTo) {
    ProbeComponent* source = nullptr;
    ProbeComponent* reader = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakeBlockedReader(&source, &reader));
    DURVInputImplementation& input = InputOf(*reader);
    input.acknowledgeEvent.Reset();
    input.reconnecting.Raise();
    input.interruptEvent.Set();
    ASSERT_EQ(input.acknowledgeEvent.Wait(GenerousWaitMicroseconds), 0);

    reader->Shutdown();

    EXPECT_TRUE(reader->IsDead());
    EXPECT_FALSE(Reported("Component dst refuses to die after 10 seconds. The component model "
                          "probe must be bugged."));
    input.reconnecting.Lower();
    host.Detach(*source->Output(0), input);
}

// A threaded reader of the engine's steps that the walk pulls out of its read acknowledges once
// and then looks at the flag every 10 ms, without inputMutex. The writer's next shutdown, less
// than a poll later, restarted in between or not, must still find it where its walk reaches it,
// for every read (the window read holding the first of its two elements).
TEST_F(ComponentShutdownTest, ShutdownsLessThanAPollApartEachEnd) {
    // A slow machine may stretch one interval past a poll, not every one.
    constexpr int Rounds = 10;
    struct Case {
        char const* what;
        int written; // before the shutdowns: what the read holds
        ProbeComponent::Hook core;
    } const cases[] = {
        {"StartReading", 0, [](ProbeComponent& self) { self.StartReading(*self.Input(0)); }},
        {"MsgStartReading", 0, [](ProbeComponent& self) { self.MsgStartReading(*self.Input(0)); }},
        {"NLastStartReading", 1,
         [](ProbeComponent& self) {
             DURVIOElt* window[2] = {};
             self.NLastStartReading(*self.Input(0), 2, window);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const suffix = std::string("_") + c.what;
        ProbeComponent* source = Make(("src" + suffix).c_str(), NewModel());
        ProbeModel& readerModel = NewModel();
        readerModel.definition.threaded = true;
        ProbeComponent* reader = Make(("dst" + suffix).c_str(), readerModel);
        DURVOutput& out = *source->Output(0);
        DURVInputImplementation& input = InputOf(*reader);
        ASSERT_TRUE(host.Attach(out, input));
        reader->onCore = c.core;
        source->Start();
        reader->Start();
        for (int value = 0; value < c.written; ++value)
            Write(out, value);
        ASSERT_TRUE(Eventually([&] { return WaitsInItsRead(input, c.written); }));

        // Each of the rounds meets the reader where the shutdown before left it; the first that
        // waits for good ends the case.
        auto const shutdownsEnd = [&] {
            for (int round = 0; round < Rounds; ++round) {
                for (bool const restarted : {true, false}) {
                    if (restarted)
                        source->Start();
                    auto shutdown = RunAsync([&] { source->Shutdown(); });
                    if (!EndsOnItsOwn(shutdown, [&] { input.acknowledgeEvent.Set(); })) {
                        ADD_FAILURE() << "round " << round << ": the shutdown "
                                      << (restarted ? "after a restart" : "once more")
                                      << " waited for good for the reader";
                        return false;
                    }
                }
            }
            return true;
        };
        source->Shutdown();
        shutdownsEnd();

        EXPECT_TRUE(source->IsDead());
        EXPECT_FALSE(input.reconnecting.IsRaised());
        EXPECT_TRUE(Eventually([&] { return WaitsInItsRead(input, c.written); }));
        reader->Shutdown();
        host.Detach(out, input);
    }
}

// FreeBuffers waits for a reader left inside its read with no armed wait, and frees the buffers
// once it has left; one that never leaves (its read failed there) holds it up for a bounded time.
TEST_F(ComponentShutdownTest, FreeBuffersWaitsBoundedlyForAReaderLeftInItsRead) {
    ProbeComponent* source = Make("src");
    ProbeComponent* reader = Make("dst"); // never started: the test marks its input inside a read
    DURVOutput& out = *source->Output(0);
    DURVInputImplementation& input = InputOf(*reader);
    ASSERT_TRUE(host.Attach(out, input));
    auto markInside = [&input](bool inside) {
        DURVMutexGuard guard(input.inputMutex);
        input.insideStartReading = inside ? 1 : 0;
    };
    for (bool const leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the reader leaves its read" : "the reader never leaves");
        source->Start();
        markInside(true);
        auto freeing = RunAsync([&] { source->FreeBuffers(); });
        if (leaves) {
            // Well within the bound.
            EXPECT_EQ(freeing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
                << "freed under a reader still inside its read";
            markInside(false);
        }
        ASSERT_TRUE(Finishes(freeing));
        EXPECT_EQ(OutputOf(*source).bufferBlock, nullptr);
        markInside(false);
        source->Shutdown();
    }
    host.Detach(out, input);
}

// The writer is deaf to the kill request when the death wait gives up, and writes again once
// the shutdown is over: that write ends its life, instead of taking a slot whose buffer the
// shutdown freed.
TEST_F(ManualClockShutdownTest, AWriterThatOutlivesTheDeathWaitDiesAtItsNextWrite) {
    model.definition.threaded = true;
    ProbeComponent* writer = Make("w");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DURVEvent waiting(false, nullptr);
    std::string outcome;
    writer->onCore = [&](ProbeComponent& self) {
        waiting.Set();
        released.wait();
        try {
            DURVIOElt* element = self.StartWriting(*self.Output(0));
            outcome = element && element->Data() ? "a slot with data" : "a slot without data";
            self.StopWriting(element, true);
        } catch (int code) {
            outcome = code == DURVPrivate::ModuleDeath ? "its death" : "another refusal";
            throw;
        }
        BlockUntilKilled(self);
    };
    writer->Start();
    ASSERT_EQ(waiting.Wait(GenerousWaitMicroseconds), 0);
    ASSERT_TRUE(ShutdownStepping(*writer));
    ASSERT_FALSE(writer->IsDead());

    release.set_value();

    ASSERT_TRUE(Eventually([&] { return writer->IsDead(); }));
    EXPECT_EQ(outcome, "its death");
    EXPECT_FALSE(writer->IsDying());
}

// The engine sets a property of the component while its shutdown waits for a reader, and that
// reader reads a property by name: neither the Sets nor the read waits for the shutdown, whose
// steps hold no lock of the engine's nor componentLock. Each Set has its pass at once.
TEST_F(ComponentShutdownTest, ASetDuringTheShutdownDoesNotStallIt) {
    host.SetIntegerProperty("Engine.shutdownTimeout", 600000000);
    ProbeComponent* source = Make("src", NewModel());
    ProbeModel& readerModel = NewModel();
    readerModel.definition.threaded = true;
    ProbeComponent* reader = Make("dst", readerModel);
    ASSERT_TRUE(host.Attach(*source->Output(0), *reader->Input(0)));
    DURVEvent holding(false, nullptr);
    DURVEvent setsMade(false, nullptr);
    reader->onCore = [&](ProbeComponent& self) {
        DURVInput& input = *self.Input(0);
        if (!self.StartReading(input))
            return;
        holding.Set();
        setsMade.Wait(-1);
        bool found = false;
        DURV::GetStringProperty("src.mode", &found);
        self.StopReading(input);
        BlockUntilKilled(self);
    };
    reader->Start();
    source->Start();
    Write(*source->Output(0), 1);
    ASSERT_EQ(holding.Wait(GenerousWaitMicroseconds), 0);
    int const passesBefore = source->dynamics.load();
    auto shutdown = RunAsync([&] { source->Shutdown(); });
    DURVInputImplementation& input = InputOf(*reader);
    ASSERT_TRUE(Eventually([&] { return input.reconnecting.IsRaised(); }));

    DURVProperty& gainProperty = *source->Property("gain");
    auto engine = RunAsync([&] {
        for (long gain : {2L, 3L})
            source->Set(gainProperty, gain);
        setsMade.Set();
    });

    ASSERT_TRUE(Finishes(shutdown)) << "the shutdown stalled";
    ASSERT_TRUE(Finishes(engine));
    EXPECT_EQ(source->dynamics.load(), passesBefore + 2);
    long gain = 0;
    source->Get(*source->Property("gain"), gain);
    EXPECT_EQ(gain, 3);
    reader->Shutdown();
    host.Detach(*source->Output(0), input);
}

// A slot that is published again after the clean-up (a late reader released it) and then loses
// its buffer is no longer readable: no reader is handed an element without data.
TEST_F(ComponentShutdownTest, FreedBuffersLeaveNoReadableSlotWithoutData) {
    ProbeComponent* source = Make("src");
    ProbeComponent* reader = Make("dst"); // never started: it leaves the element unread
    ASSERT_TRUE(host.Attach(*source->Output(0), *reader->Input(0)));
    source->Start();
    Write(*source->Output(0), 1);
    ASSERT_TRUE(reader->Input(0)->DataAvailableInFIFO());

    source->FreeBuffers();

    EXPECT_FALSE(reader->Input(0)->DataAvailableInFIFO());
    source->Shutdown();
    host.Detach(*source->Output(0), *reader->Input(0));
}

// A reader that the shutdown walk lets go reads again at once, here while the walk waits for a
// second reader. It must not take an element of the life that ended: the slot would keep that
// life's block past the clean-up (a sampling reader takes its slot again and again), and the
// restart that follows the shutdown would be refused.
TEST_F(ComponentShutdownTest, NoRestartIsRefusedForAReaderTheWalkLetGo) {
    constexpr int Rounds = 50;
    struct Case {
        char const* what;
        int readerType;
    } const cases[] = {{"sampling", SamplingReader}, {"fifo", FifoReader}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeModel& sourceModel = NewModel();
        sourceModel.definition.threaded = true;
        ProbeModel& readerModel = NewModel();
        readerModel.definition.threaded = true;
        readerModel.inputs[0].readerType = c.readerType;
        ProbeModel& laterModel = NewModel();
        laterModel.definition.threaded = true;
        std::string const suffix = std::string("_") + c.what;
        ProbeComponent* source = Make(("src" + suffix).c_str(), sourceModel);
        // Walked first, then the later reader.
        ProbeComponent* reader = Make(("dst" + suffix).c_str(), readerModel);
        ProbeComponent* later = Make(("later" + suffix).c_str(), laterModel);
        DURVOutput& out = *source->Output(0);
        ASSERT_TRUE(host.Attach(out, *reader->Input(0)));
        ASSERT_TRUE(host.Attach(out, *later->Input(0)));
        source->onCore = [](ProbeComponent& self) {
            Write(*self.Output(0), 1);
            DURVEvent never(false, nullptr);
            self.Wait4Event(never, 1000);
        };
        std::atomic<int> reads{0};
        auto readSlowly = [&reads](ProbeComponent& self) {
            DURVInput& input = *self.Input(0);
            if (!self.StartReading(input))
                return;
            ++reads;
            DURVEvent never(false, nullptr);
            self.Wait4Event(never, 2000);
            self.StopReading(input);
        };
        reader->onCore = readSlowly;
        later->onCore = readSlowly;
        reader->Start();
        later->Start();
        int refused = 0;
        for (int round = 0; round < Rounds; ++round) {
            int const before = reads.load();
            if (ThrownBy([&] { source->Start(); }) != 0)
                ++refused;
            ASSERT_TRUE(Eventually([&] { return reads.load() > before + 1; }));
            source->Shutdown();
        }
        EXPECT_EQ(refused, 0);
        for (ProbeComponent* downstream : {reader, later}) {
            downstream->Shutdown();
            host.Detach(out, *downstream->Input(0));
        }
    }
}

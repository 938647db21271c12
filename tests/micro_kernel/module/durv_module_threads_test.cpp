// Module lives, module threads run by the stand-in host, and the FIFO queries of a module.
#include <gtest/gtest.h>
#include <vector>

#include "async_run.h"
#include "durv_engine_thread.h"
#include "durv_thrown_by.h"
#include "module_io_rig.h"

namespace {

// A module whose thread body waits until the test lets it go.
class WorkerModule : public DURVModule {
public:
    // The name "worker" and the two false flags are passed to DURVModule as they stand; nothing in
    // this test depends on them.
    WorkerModule() : DURVModule("worker", false, false) {}
    // Runs on the module's own thread. It signals running so the test knows the body has begun,
    // then waits for release with a bound, so a test that never releases cannot hang it forever.
    // It records threads.count while it is still inside the body, where the test expects 1.
    void Body() {
        running.Set();
        release.Wait(GenerousWaitMicroseconds);
        threadsSeen = threads.count;
    }
    DURVEvent running{false, nullptr};
    DURVEvent release{false, nullptr};
    // Starts at -1, so the test can tell a body that never got this far from one that saw zero
    // threads.
    int threadsSeen = -1;
};

// Wait(0) returns 0 for a set event and -3 for an unset one. From zero, two lives bring the count
// to 2. Losing one leaves 1 and the event unset. Losing the next reaches 0 and sets it. A third
// loss goes on to -1, so the count has no floor.
TEST(ModuleLives, TheLastLifeLostSetsTheDeathEvent) {
    ModuleRig rig;
    DURVModule& module = rig.reader;
    module.OneMoreLife();
    module.OneMoreLife();
    module.LoseOneLife();
    EXPECT_EQ(module.deathEvent.Wait(0), -3);
    module.LoseOneLife();
    EXPECT_EQ(module.deathEvent.Wait(0), 0);
    module.LoseOneLife();
    EXPECT_EQ(module.lives, -1);

    // Start undoes Die: it clears dying, marks the module started and leaves both the kill and
    // death events unset.
    module.Die();
    EXPECT_TRUE(module.IsDying());
    module.Start();
    EXPECT_FALSE(module.IsDying());
    EXPECT_TRUE(module.IsStarted());
    EXPECT_EQ(module.killEvent.Wait(0), -3);
    EXPECT_EQ(module.deathEvent.Wait(0), -3);
}

TEST(ModuleLives, CreateThreadRunsTheBodyAsALife) {
    ModuleRig rig;
    WorkerModule worker;
    // The member function is cast to the thread function type so CreateThread can call it on this
    // module.
    worker.CreateThread(static_cast<DURVThreadFunction>(&WorkerModule::Body));
    // The life is counted inside CreateThread, so a body that ends at once cannot bring lives to
    // zero before it was ever raised.
    EXPECT_EQ(worker.lives, 1) << "counted before the creator returns";
    ASSERT_EQ(worker.running.Wait(GenerousWaitMicroseconds), 0);
    worker.release.Set();
    // Wait4Death returns true here once the body has returned and its life is gone.
    EXPECT_TRUE(worker.Wait4Death());
    EXPECT_EQ(worker.threadsSeen, 1);
    EXPECT_EQ(worker.threads.count, 0);
    EXPECT_EQ(worker.lives, 0);
}

// Fullness follows the oldest slot. A published oldest slot that FIFO reader 0 has not read makes
// the FIFO full, as does having no slot free or consumed. A free oldest slot with unread newer
// ones is neither empty nor full. With no FIFO readers, unread slots count as empty.
TEST(ModuleFifoQueries, EmptyAndFullFollowTheSlots) {
    // Slots oldest first: state and the FIFO readers that consumed it (reader 0 of 1).
    struct Slot {
        int state;
        uint32_t readMask;
    };
    struct Case {
        char const* what;
        std::vector<Slot> slots;
        uint32_t fifoReaders;
        bool empty;
        bool full;
    };
    Case const cases[] = {
        {"all free", {{Free, 0}, {Free, 0}, {Free, 0}}, 1, true, false},
        {"oldest free, rest unread", {{Free, 0}, {Published, 0}, {Published, 0}}, 1, false, false},
        {"oldest unread", {{Published, 0}, {Free, 0}, {Published, 1}}, 1, false, true},
        {"oldest consumed", {{Published, 1}, {Published, 0}, {Writing, 0}}, 1, false, false},
        {"one being read", {{Published, 1}, {Reading, 1}, {Published, 1}}, 1, false, false},
        {"no FIFO readers", {{Published, 0}, {Published, 0}, {Published, 0}}, 0, true, false},
        {"every slot busy", {{Writing, 0}, {Reading, 1}, {Writing, 0}}, 1, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ModuleRig rig;
        auto& output = AddOutput(rig.writer, "out", 3);
        auto& fifo = *output.monitor;
        fifo.fifoReaders = c.fifoReaders;
        // Slots are written from Last() backwards through Prev(), so the first table entry, the
        // oldest, lands in Last().
        auto* item = fifo.slots.Last();
        for (Slot const& slot : c.slots) {
            item->value.state = slot.state;
            item->value.readMask = slot.readMask;
            item = item->Prev();
        }
        EXPECT_EQ(rig.writer.IsFIFOEmpty(output), c.empty);
        EXPECT_EQ(rig.writer.IsFIFOFull(output), c.full);
    }
}

TEST(ModuleFifoQueries, ReaderHandleAndHandshake) {
    ModuleRig rig;
    auto& output = AddOutput(rig.writer, "out", 2);
    auto& first = AddInput(rig.reader, "x", FifoReader);
    auto& second = AddInput(rig.reader, "y", FifoReader);
    ASSERT_TRUE(rig.connections.Connect(output, first));
    ASSERT_TRUE(rig.connections.Connect(output, second));
    // Index -1 yields the first input's reader index, 1 the second's, and 2, past the two
    // connections, yields nullptr.
    EXPECT_EQ(*rig.reader.ReaderHandle(-1), first.readerIndex);
    EXPECT_EQ(*rig.reader.ReaderHandle(1), second.readerIndex);
    EXPECT_EQ(rig.reader.ReaderHandle(2), nullptr);
    // The walk takes no lock of the module.
    EXPECT_TRUE(EndsWhileHeldElsewhere(rig.reader.ioLock, [&] { rig.reader.ReaderHandle(1); }));

    // The hand-shake comes once every FIFO reader has consumed and released a slot.
    rig.Publish(output, 1);
    auto handshake = RunAsync([&] {
        rig.writer.Wait4Handshake(output);
        return true;
    });
    // The waiter must be blocked before the readers act; otherwise the test could not tell a woken
    // wait from one that never blocked.
    ASSERT_TRUE(rig.AwaitBlockedWaits(1));
    rig.reader.StartReading(first);
    rig.reader.StartReading(second);
    rig.reader.StopReading(first);
    // The first reader's release is not enough, because the second still holds the slot.
    EXPECT_TRUE(StillRunning(handshake));
    rig.reader.StopReading(second);
    ASSERT_TRUE(Finishes(handshake));

    // The event stays set after the first hand-shake, so it is reset to make the next wait block.
    // The blocked-wait count is then 2 in total.
    output.monitor->handshakeEvent.Reset();
    auto killed = RunAsync([&] { return ThrownBy([&] { rig.writer.Wait4Handshake(output); }); });
    ASSERT_TRUE(rig.AwaitBlockedWaits(2));
    rig.writer.Die();
    ASSERT_TRUE(Finishes(killed));
    // Die wakes the blocked wait, which throws 0xDEAD rather than returning.
    EXPECT_EQ(killed.get(), 0xDEAD);
}

} // namespace

// The stand-in engine's detach and registration variants, and the package's own reads and
// releases under each: a detach that only takes the input out of the output's list or one that
// does everything; a registration that clears the bits an earlier reader of the index left in
// the slots or one that leaves them.
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "async_run.h"
#include "connection_variants.h"
#include "durv_woken_readers.h"
#include "module_io_rig.h"

namespace {

using Slot = DURVFastIOSlotItem;

// The slot whose element carries the stamp; null when none does.
Slot* SlotStamped(DURVOutputImplementation& output, long stamp) {
    for (Slot* slot = output.monitor->slots.First(); slot != nullptr; slot = slot->Next()) {
        if (slot->value.element.timestamp == stamp)
            return slot;
    }
    return nullptr;
}

// A package reader holding an element is detached and lets go of it with the package's own
// release: the removal-only detach leaves the input on the FIFO, which takes the element back;
// the full one leaves the element held under the old reader index, forgotten by the input.
TEST(HostConnectionVariants, APackageReaderLetsGoOfWhatItHeldAcrossADetach) {
    for (ConnectionVariant const& variant : kConnectionVariants) {
        SCOPED_TRACE(variant.Name());
        ModuleRig rig;
        variant.Apply(rig.connections);
        auto& output = AddOutput(rig.writer, "out", 4);
        auto& input = AddInput(rig.reader, "in", FifoReader);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        rig.Publish(output, 1);
        ASSERT_EQ(StampOf(rig.reader.StartReadingOwnInput(input)), 1);
        rig.connections.Disconnect(output, input);
        EXPECT_EQ(output.connectedInputs.count, 0);
        EXPECT_EQ(input.fifo.load() != nullptr, variant.RemovalOnly());
        EXPECT_EQ(output.monitor->registeredReaders, variant.RemovalOnly() ? 1u : 0u);
        // What the reader consumed stays marked so unless a full detach clears it.
        EXPECT_EQ(SlotStamped(output, 1)->value.readMask,
                  variant.RemovalOnly() || variant.BitsLeft() ? 1u : 0u);

        rig.reader.StopReadingOwnInput(input);
        EXPECT_EQ(input.heldCount.load(), 0);
        EXPECT_EQ(SlotStamped(output, 1)->value.readingMask, variant.RemovalOnly() ? 0u : 1u);
        // The writer writes on into the other slots and the reader reads on, once attached
        // again after a full detach: under a new index, which takes the forgotten element too.
        rig.Publish(output, 2);
        if (!variant.RemovalOnly()) {
            ASSERT_TRUE(rig.connections.Connect(output, input));
        }
        EXPECT_EQ(StampOf(rig.reader.StartReadingOwnInput(input)), variant.RemovalOnly() ? 2 : 1);
        rig.reader.StopReadingOwnInput(input);
    }
}

// A reader that consumed two elements is detached and attached again: a full detach gives it its
// index back, where the bits it left (when left) make it start after them; a removal-only detach
// leaves that index registered and gives it a new one, which has consumed nothing.
TEST(HostConnectionVariants, AReaderAttachedAgainStartsWhereItsIndexSays) {
    for (ConnectionVariant const& variant : kConnectionVariants) {
        SCOPED_TRACE(variant.Name());
        ModuleRig rig;
        variant.Apply(rig.connections);
        auto& output = AddOutput(rig.writer, "out", 4);
        auto& input = AddInput(rig.reader, "in", FifoReader);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        for (long stamp = 1; stamp <= 2; ++stamp) {
            rig.Publish(output, stamp);
            ASSERT_EQ(StampOf(rig.reader.StartReadingOwnInput(input)), stamp);
        }
        rig.reader.StopReadingOwnInput(input);
        rig.connections.Disconnect(output, input);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        EXPECT_EQ(input.readerIndex.load(), variant.RemovalOnly() ? 1 : 0);
        EXPECT_EQ(output.connectedInputs.count, 1);
        rig.Publish(output, 3);
        bool const startsAfter = !variant.RemovalOnly() && variant.BitsLeft();
        EXPECT_EQ(StampOf(rig.reader.StartReadingOwnInput(input)), startsAfter ? 3 : 1);
        rig.reader.StopReadingOwnInput(input);
        rig.connections.Disconnect(output, input);
    }
}

// The package's writer and a threaded package reader run while the engine detaches the reader
// and, after a full detach, attaches it again, over and over: nothing hangs, no read or write
// fails, and the reader reads on after the last change.
TEST(HostConnectionVariants, PackageWriterAndReaderRunAcrossDetaches) {
    for (ConnectionVariant const& variant : kConnectionVariants) {
        SCOPED_TRACE(variant.Name());
        ModuleRig rig;
        variant.Apply(rig.connections);
        auto& output = AddOutput(rig.writer, "out", 3);
        auto& input = AddInput(rig.reader, "in", FifoReader);
        ASSERT_TRUE(rig.connections.Connect(output, input));
        std::atomic<long> lastRead{0};
        std::atomic<long> written{0};
        std::atomic<int> failures{0};
        auto run = [&](auto body) {
            return RunAsync([&, body] {
                try {
                    for (;;)
                        body();
                } catch (int thrown) {
                    if (thrown != 0xDEAD)
                        ++failures;
                }
            });
        };
        DURVWokenReaders wokenReaders; // the writer's own
        auto writer = run([&] {
            bool allHeld = false;
            DURVIOElt* element = rig.writer.StartWritingOwnOutput(output, wokenReaders, allHeld);
            if (element == nullptr)
                return std::this_thread::yield(); // the sample is dropped
            element->Timestamp() = written.load() + 1;
            rig.writer.StopWriting(element);
            ++written;
            std::this_thread::yield();
        });
        auto reader = run([&] { lastRead = StampOf(rig.reader.StartReadingOwnInput(input)); });
        int const changes = variant.RemovalOnly() ? 1 : 100;
        for (int i = 0; i < changes; ++i) {
            rig.connections.Disconnect(output, input);
            if (!variant.RemovalOnly()) {
                ASSERT_TRUE(rig.connections.Connect(output, input));
            }
        }
        long const after = written.load();
        EXPECT_TRUE(Eventually([&] { return lastRead.load() > after; }));
        rig.reader.Die();
        rig.writer.Die();
        EXPECT_TRUE(Finishes(reader));
        EXPECT_TRUE(Finishes(writer));
        EXPECT_EQ(failures.load(), 0);
        rig.reader.StopReadingOwnInput(input);
        if (!variant.RemovalOnly())
            rig.connections.Disconnect(output, input);
    }
}

} // namespace

// Elements that readers hold across their writer's shutdown, whose clean-up makes every slot of the
// writer's outputs Free: what a reader holds stays whole until it lets go, the writer's next lives
// write elsewhere, and the memory comes back once the reader has let go.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "component_fixture.h"
#include "generous_wait.h"
#include "heap_in_use.h"
#include "host_fifo_reader.h"
#include "host_reader_registration.h"
#include "yield_seed.h"

namespace {

constexpr int ElementBytes = 1 << 20;
constexpr int FifoSize = 2;

DURVOutputImplementation& OutputOf(DURVComponent& component) {
    return *static_cast<DURVOutputImplementation*>(component.Output(0));
}

// Whether the element's data still holds ElementBytes bytes of value.
bool Whole(int8_t const* data, int8_t value) {
    return std::count(data, data + ElementBytes, value) == ElementBytes;
}

class HeldSlotsTest : public ComponentFixture {
protected:
    // A sequential writer whose output carries one element of elementBytes bytes per slot (none:
    // the output has no block, and its elements no data).
    ProbeComponent* MakeWriter(char const* name, int elementBytes = ElementBytes) {
        ProbeModel& writerModel = NewModel();
        writerModel.outputs[0] = {
            "out", 0, DURVTypeInfo(DURVType::Vector | DURVType::Integer8), elementBytes, FifoSize,
            1,     0};
        return Make(name, writerModel);
    }
    // A threaded reader of the writer's output, of the given type, attached after the others.
    ProbeComponent* MakeReader(char const* name, int readerType, ProbeComponent& writer) {
        ProbeModel& readerModel = NewModel();
        readerModel.definition.threaded = true;
        readerModel.inputs[0].readerType = readerType;
        ProbeComponent* reader = Make(name, readerModel);
        EXPECT_TRUE(host.Attach(*writer.Output(0), *reader->Input(0)));
        return reader;
    }
    // Writes one element whose every byte is value, from this thread.
    static void Fill(DURVComponent& writer, int8_t value) {
        DURVIOElt* element = writer.StartWriting(*writer.Output(0));
        ASSERT_NE(element, nullptr);
        std::memset(element->Data(), value, ElementBytes);
        writer.StopWriting(element);
    }
    // A life of the writer that writes a full FIFO of value.
    static void Life(DURVComponent& writer, int8_t value) {
        writer.Start();
        for (int i = 0; i < FifoSize; ++i)
            Fill(writer, value);
        writer.Shutdown();
    }
};

// A viewer of the engine holds the element it read while the engine shuts the writer down and runs
// another life of it: the element stays whole until the viewer lets go, and the lives that follow
// give back the blocks of the ones before.
TEST_F(HeldSlotsTest, AnEngineReaderKeepsItsElementAcrossTheWritersShutdown) {
    ProbeComponent* writer = MakeWriter("w");
    HostFifo& fifo = *OutputOf(*writer).monitor;
    int const r = HostReaderRegistration::FreeIndex(fifo);
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, r, SamplingReader, 1));
    auto cycle = [&](int8_t value) {
        writer->Start();
        Fill(*writer, value);
        DURVListIterator held;
        ASSERT_EQ(HostReadSlot(fifo, r, nullptr, &held), HostReadResult::Taken);
        auto const* data = static_cast<int8_t const*>(
            static_cast<DURVFastIOSlotItem*>(held.item)->value.element.Data());

        writer->Shutdown();
        EXPECT_TRUE(Whole(data, value)) << "after the shutdown";
        Life(*writer, static_cast<int8_t>(value + 1));
        EXPECT_TRUE(Whole(data, value)) << "after the next life";
        fifo.StopReading(r, held);
    };
    cycle(1);
    size_t const before = HeapInUse();
    for (int8_t value = 10; value < 18 && !HasFailure(); value += 2)
        cycle(value);
    EXPECT_LT(HeapInUse(), before + size_t{FifoSize} * ElementBytes)
        << "the blocks of the lives whose elements were let go are still held";
    HostReaderRegistration::Unregister(fifo, r);
}

// The engine changes the FIFO size of a stopped writer whose slot a viewer of the engine holds,
// with or without a block under the slots: the slot stays the viewer's until it lets go, and the
// lives that follow write into the new slots.
TEST_F(HeldSlotsTest, AnEngineReaderKeepsItsSlotAcrossAFifoSizeChange) {
    constexpr int NewFifoSize = 3;
    // A life that writes every slot, marking each element with its quality.
    auto life = [](DURVComponent& writer, int quality) {
        writer.Start();
        for (int i = 0; i < NewFifoSize; ++i) {
            DURVIOElt* element = writer.StartWriting(*writer.Output(0));
            ASSERT_NE(element, nullptr);
            element->Quality() = quality;
            writer.StopWriting(element);
        }
        writer.Shutdown();
    };
    for (int const elementBytes : {0, ElementBytes}) {
        SCOPED_TRACE("element bytes " + std::to_string(elementBytes));
        ProbeComponent* writer = MakeWriter(elementBytes ? "block" : "none", elementBytes);
        HostFifo& fifo = *OutputOf(*writer).monitor;
        int const r = HostReaderRegistration::FreeIndex(fifo);
        ASSERT_TRUE(HostReaderRegistration::Register(fifo, r, SamplingReader, 1));
        writer->Start();
        DURVIOElt* element = writer->StartWriting(*writer->Output(0));
        ASSERT_NE(element, nullptr);
        element->Quality() = 1;
        writer->StopWriting(element);
        DURVListIterator held;
        ASSERT_EQ(HostReadSlot(fifo, r, nullptr, &held), HostReadResult::Taken);
        DURVIOElt& read = static_cast<DURVFastIOSlotItem*>(held.item)->value.element;
        writer->Shutdown();

        writer->Set(*writer->Property("out.fifosize"), long{NewFifoSize});
        EXPECT_EQ(OutputOf(*writer).definition.fifoSize, NewFifoSize);
        life(*writer, 2);
        EXPECT_EQ(read.Quality(), 1) << "the held element was written";
        fifo.StopReading(r, held);
        life(*writer, 3);
        HostReaderRegistration::Unregister(fifo, r);
    }
}

// Two writers run lives at once, the engine changing their FIFO sizes between lives, while two
// engine readers of each read, hold for a while (across the writer's shutdown too) and let go, and
// a third engine thread pulls them out of their waits at any time. Whatever a reader holds stays
// as written until it lets go; a block or slot freed under a reader, or a race on the kept
// blocks' table, shows under the sanitizers.
TEST_F(HeldSlotsTest, EngineReadersHoldAcrossTheLivesOfTwoWritersAtOnce) {
    ScopedYieldSeed seed;
    constexpr int Bytes = 4096;
    constexpr int Lives = 30;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    DURVEvent poke(false, nullptr);
    struct Reader {
        HostFifo* fifo;
        int index;
        std::thread thread;
    };
    std::vector<ProbeComponent*> writers;
    std::vector<Reader> readers;
    for (char const* name : {"a", "b"}) {
        ProbeComponent* writer = MakeWriter(name, Bytes);
        writer->Set(*writer->Property("out.fifosize"), 3L);
        writers.push_back(writer);
        HostFifo& fifo = *OutputOf(*writer).monitor;
        for (int const type : {SamplingReader, FifoReader}) {
            int const r = HostReaderRegistration::FreeIndex(fifo);
            ASSERT_TRUE(HostReaderRegistration::Register(fifo, r, type, 1));
            readers.push_back({&fifo, r, {}});
        }
    }
    auto whole = [](DURVIOElt& element) {
        auto const* data = static_cast<int8_t const*>(element.Data());
        return data && std::count(data, data + Bytes, data[0]) == Bytes;
    };
    for (Reader& reader : readers) {
        reader.thread = std::thread([&, fifo = reader.fifo, r = reader.index] {
            std::minstd_rand rng(static_cast<unsigned>(seed.Seed() + static_cast<unsigned>(r)));
            while (!done.load()) {
                DURVListIterator held;
                HostReadResult result = HostReadResult::Extra;
                try {
                    result = HostReadSlot(*fifo, r, &poke, &held);
                } catch (int) {
                    // The writer's shutdown cut the wait, or its clean-up took the slot a
                    // publish had woken this reader for.
                    DURV::Wait4AWhile();
                    continue;
                }
                if (result != HostReadResult::Taken)
                    continue;
                DURVIOElt& element = static_cast<DURVFastIOSlotItem*>(held.item)->value.element;
                int8_t const first = static_cast<int8_t const*>(element.Data())[0];
                if (!whole(element))
                    ++torn;
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
                if (!whole(element) || static_cast<int8_t const*>(element.Data())[0] != first)
                    ++torn;
                ++reads;
                fifo->StopReading(r, held);
            }
        });
    }
    std::thread poker([&] {
        while (!done.load()) {
            poke.Set();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            poke.Reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> engines;
    for (ProbeComponent* writer : writers) {
        engines.emplace_back([&, writer] {
            std::minstd_rand rng(static_cast<unsigned>(seed.Seed()));
            for (int life = 0; life < Lives; ++life) {
                writer->Set(*writer->Property("out.fifosize"), 3L + static_cast<long>(life % 2));
                writer->Start();
                int const writes = 1 + static_cast<int>(rng() % 6);
                for (int i = 0; i < writes; ++i) {
                    DURVIOElt* element = writer->StartWriting(*writer->Output(0));
                    ASSERT_NE(element, nullptr);
                    std::memset(element->Data(), life * 7 + i, Bytes);
                    writer->StopWriting(element);
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1000));
                }
                writer->Shutdown();
            }
        });
    }
    for (std::thread& engine : engines)
        engine.join();
    done.store(true);
    poke.Set();
    for (Reader& reader : readers) {
        reader.thread.join();
        HostReaderRegistration::Unregister(*reader.fifo, reader.index);
    }
    poker.join();
    EXPECT_EQ(torn.load(), 0) << "elements changed while their readers held them";
    EXPECT_GT(reads.load(), 0);
    TakeReports();
}

// A downstream component of the package holds an element of the writer's life that ends: here a
// reader that the shutdown has let go of reads again at once, while the shutdown waits for a
// second reader. The element it holds stays whole across the clean-up and while the next life
// writes.
TEST_F(HeldSlotsTest, APackageReaderKeepsItsElementAcrossTheWritersShutdown) {
    ProbeComponent* writer = MakeWriter("w");
    ProbeComponent* again = MakeReader("again", SamplingReader, *writer);
    ProbeComponent* second = MakeReader("second", SamplingReader, *writer);
    DURVEvent againHolds(false, nullptr);
    DURVEvent secondHolds(false, nullptr);
    DURVEvent heldAgain(false, nullptr);
    DURVEvent letGo(false, nullptr);
    int8_t const* data = nullptr;
    again->onCore = [&](ProbeComponent& self) {
        DURVInput& input = *self.Input(0);
        if (!self.ReadAndHold(input))
            return;
        againHolds.Set();
        auto& reader = *static_cast<DURVInputImplementation*>(&input);
        while (!reader.reconnecting.IsRaised())
            DURV::Wait4AWhile();
        // Lets go when the shutdown asks, and reads the ended life's element again.
        self.LetGoOf(input);
        DURVIOElt* element = self.ReadAndHold(input);
        data = element ? static_cast<int8_t const*>(element->Data()) : nullptr;
        heldAgain.Set();
        letGo.Wait(-1);
        self.LetGoOf(input);
        BlockUntilKilled(self);
    };
    second->onCore = [&](ProbeComponent& self) {
        DURVInput& input = *self.Input(0);
        if (!self.ReadAndHold(input))
            return;
        secondHolds.Set();
        heldAgain.Wait(-1);
        self.LetGoOf(input);
        BlockUntilKilled(self);
    };
    again->Start();
    second->Start();
    writer->Start();
    Fill(*writer, 5);
    ASSERT_EQ(againHolds.Wait(GenerousWaitMicroseconds), 0);
    ASSERT_EQ(secondHolds.Wait(GenerousWaitMicroseconds), 0);

    writer->Shutdown();
    ASSERT_EQ(heldAgain.Wait(GenerousWaitMicroseconds), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(Whole(data, 5)) << "after the shutdown";
    writer->Start();
    for (int i = 0; i < FifoSize; ++i)
        Fill(*writer, 6);
    EXPECT_TRUE(Whole(data, 5)) << "while the next life writes";

    letGo.Set();
    auto& input = *static_cast<DURVInputImplementation*>(again->Input(0));
    EXPECT_TRUE(Eventually([&] { return input.heldCount.load() == 0; }));
    writer->Shutdown();
    for (ProbeComponent* reader : {again, second}) {
        reader->Shutdown();
        host.Detach(*writer->Output(0), *reader->Input(0));
    }
}

} // namespace

// Output buffer allocation: the slot areas of every kind, the IplImage and matrix layouts and the
// refusals.
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>

#include "durv_io_fixture.h"
#include "durv_ipl_image_model.h"
#include "durv_test_module.h"
#include "durv_thrown_by.h"
#include "host_reader_registration.h"
#include "host_reports.h"

namespace {

// A header record of a slot area, which may start on any byte.
template <typename Record> Record Load(void const* area) {
    // Copying into a local record avoids reading a header in place, since its area may not be
    // aligned for the record type.
    Record record;
    std::memcpy(&record, area, sizeof record);
    return record;
}

class OutputBufferTest : public HostReportsTest {
protected:
    // Assigning the unique_ptr destroys any output made before, so a test can call Make again to
    // start over with another type or FIFO size.
    DURVOutputImplementation& Make(uint64_t type, int fifoSize = 16) {
        output = MakeOutput(module, "out", type, fifoSize, kill);
        return *output;
    }
    // Walks the monitor's slot list i steps from its first slot; i must be below the slot count,
    // as Next is followed with no end check.
    DURVIOEltImplementation& Element(int i) {
        auto* item = output->monitor->slots.First();
        while (i-- > 0) {
            item = item->Next();
        }
        return item->value.element;
    }

    TestModule module{"cam"};
    // Passed to MakeOutput as the output's kill event, created unsignalled.
    DURVEvent kill{false, nullptr};
    std::unique_ptr<DURVOutputImplementation> output;
};

TEST_F(OutputBufferTest, EveryKindGetsItsSlotSize) {
    struct Case {
        uint64_t type;
        int bytes;
        int bufferSize;
    };
    // The vector flag, combined below with item kinds; text, matrix, image, audio and structure
    // kinds are given without it.
    const uint64_t V = DURVType::Vector;
    // Each case allocates 3 elements: vector kinds take 3 times their item size (Integer16: 6,
    // CANFrame: 3 x 24 = 72), and header kinds add their header (Matrix: 40 + 3 x 16 = 88,
    // IplImage: 164 + 3 = 167, DURVImage: 48 + 3 = 51, AudioSignal: 24 + 3 = 27); Structure, type
    // 0 and the mixed flag take 3 bytes, and the image and audio kinds record bufferSize -1.
    Case const cases[] = {
        {V | DURVType::Integer8, 3, 3},
        {V | DURVType::Integer16, 6, 3},
        {V | DURVType::Integer32, 12, 3},
        {V | DURVType::Integer64, 24, 3},
        {V | DURVType::Stream8, 3, 3},
        {V | DURVType::Stream16, 6, 3},
        {V | DURVType::Stream32, 12, 3},
        {V | DURVType::UnsignedInteger64, 24, 3},
        {V | DURVType::Float32, 12, 3},
        {V | DURVType::Float64, 24, 3},
        {DURVType::TextAscii, 3, 3},
        {DURVType::TextUnicode, 6, 3},
        {V | DURVType::CANFrame, 72, 3},
        {V | DURVType::CANFDFrame, 240, 3},
        {V | DURVType::CANUniFrame, 288, 3},
        {DURVType::Matrix, 88, 3},
        {DURVType::IplImage, 167, -1},
        {DURVType::DURVImage, 51, -1},
        {V | DURVType::RealObjects, 960, 3},
        {V | DURVType::DrawingObjects, 288, 3},
        {DURVType::Triangles3D, 216, 3},
        {DURVType::AudioSignal, 27, -1},
        {DURVType::Structure, 3, 3},
        {0, 3, 3},
        {V | DURVType::Integer8 | DURVType::Float64, 3, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        // A FIFO of 4 gives four slots, each checked below; the new output also makes each case
        // start with no block.
        Make(c.type, 4);
        output->AllocOutputBuffer(3, true);
        EXPECT_EQ(output->ioEltSizeBytes, c.bytes);
        EXPECT_EQ(output->bufferSize, c.bufferSize);
        for (int i = 0; i < 4; ++i) {
            // Slots are laid end to end in one block: slot i starts i times the slot size past its
            // start.
            EXPECT_EQ(Element(i).data, static_cast<char*>(output->bufferBlock) + i * c.bytes);
            EXPECT_EQ(Element(i).bufferSize, 3);
            EXPECT_EQ(Element(i).type.code, c.type);
        }
        // No case, including type 0 and the mixed flags, may report anything.
        EXPECT_TRUE(TakeReports().empty());
    }
}

TEST_F(OutputBufferTest, PlainItemsAreZeroedAndCountedInTheVectorSize) {
    Make(DURVType::Vector | DURVType::Integer16);
    output->AllocOutputBuffer(10, true);
    // Ten 2-byte items make a 20-byte slot.
    ASSERT_EQ(output->ioEltSizeBytes, 20);
    for (int i = 0; i < 16; ++i) {
        DURVIOEltImplementation& element = Element(i);
        // All 16 slots of the default FIFO size count the 10 items in their vector size, and every
        // item starts at zero.
        EXPECT_EQ(element.vectorSize, 10);
        auto* items = static_cast<int16_t*>(element.data);
        for (int j = 0; j < 10; ++j) {
            EXPECT_EQ(items[j], 0);
        }
    }
}

TEST_F(OutputBufferTest, HeaderKindsAreLaidOutInTheirArea) {
    Make(DURVType::IplImage, 2);
    output->AllocOutputBuffer(1, true);
    // One byte cannot hold an IplImage, so nothing is allocated, which leaves the next
    // AllocOutputBuffer free to succeed.
    EXPECT_EQ(output->bufferBlock, nullptr) << "one byte is no image";
    EXPECT_EQ(output->bufferSize, 0);
    output->AllocOutputBuffer(100, true);
    auto header = Load<IplImage>(Element(1).data);
    char* area = static_cast<char*>(Element(1).data);
    EXPECT_EQ(std::memcmp(header.colorModel, "????", 4), 0);
    EXPECT_EQ(std::memcmp(header.channelSeq, "????", 4), 0);
    EXPECT_EQ(reinterpret_cast<char*>(header.roi), area + 144);
    EXPECT_EQ(header.imageData, area + 164);
    EXPECT_EQ(header.width, 0);

    Make(DURVType::Triangles3D, 1);
    output->AllocOutputBuffer(2, true);
    auto triangles = Load<DURVTriangles3D>(Element(0).data);
    area = static_cast<char*>(Element(0).data);
    // In a two-item Triangles3D slot, array2 begins at byte 48 and array3 at byte 96, with array1
    // placed last, at byte 128.
    EXPECT_EQ(triangles.array2, area + 48);
    EXPECT_EQ(triangles.array3, area + 96);
    EXPECT_EQ(triangles.array1, area + 128);

    Make(DURVType::Matrix, 1);
    output->AllocOutputBufferMatrix(2, 3);
    // A 2 x 3 matrix is the 40-byte header plus 6 items of 16 bytes, 136 bytes: the real parts
    // start at byte 40 and the imaginary parts 6 x 8 bytes later, at 88.
    EXPECT_EQ(output->ioEltSizeBytes, 136);
    EXPECT_EQ(output->bufferSize, 6);
    auto matrix = Load<DURVMatrix>(Element(0).data);
    area = static_cast<char*>(Element(0).data);
    EXPECT_EQ(matrix.m, 2);
    EXPECT_EQ(matrix.n, 3);
    EXPECT_EQ(reinterpret_cast<char*>(matrix.real), area + 40);
    EXPECT_EQ(reinterpret_cast<char*>(matrix.imaginary), area + 88);

    Make(DURVType::DURVImage, 2);
    // The slot is the 48-byte header plus 32 bytes, the first argument, giving 80; the allocation
    // also fills reserved1 and reserved2 as checked.
    output->AllocOutputBufferImage(32, 4, 8, 1, 2, false);
    auto image = Load<DURVImage>(Element(1).data);
    EXPECT_EQ(image.reserved1, 1);
    EXPECT_EQ(image.reserved2, 0xDEAD);
    EXPECT_EQ(static_cast<char*>(image.data), static_cast<char*>(Element(1).data) + 48);
    EXPECT_EQ(output->ioEltSizeBytes, 80);

    Make(DURVType::AudioSignal, 2);
    DURVAudioSignal model{{1, 2, 3}, 50, nullptr};
    // The slot is the 24-byte header plus the model's 50 bytes, 74 in all; the model's values are
    // copied into each header, and samples follow the header.
    output->AllocOutputBufferAudioSignal(model);
    auto audio = Load<DURVAudioSignal>(Element(1).data);
    EXPECT_EQ(audio.model[2], 3u);
    EXPECT_EQ(static_cast<char*>(audio.samples), static_cast<char*>(Element(1).data) + 24);
    EXPECT_EQ(output->ioEltSizeBytes, 74);
}

TEST_F(OutputBufferTest, IplImagesFromAHeaderModelStartOnTheirAlignment) {
    Make(DURVType::IplImage, 3);
    IplImage model = DURV::IplImageModel(20, 10, "BGR", 0, 8, 8);
    model.imageSize = 600;
    output->AllocOutputBufferIplImage(model, false);
    // 772 bytes are the 164-byte header area, the 600 pixel bytes and the 8-byte alignment, which
    // leaves room to push imageData up to an 8-byte boundary past imageDataOrigin while keeping
    // all 600 bytes inside the slot.
    EXPECT_EQ(output->ioEltSizeBytes, 772);
    for (int i = 0; i < 3; ++i) {
        auto header = Load<IplImage>(Element(i).data);
        auto address = reinterpret_cast<uintptr_t>(header.imageData);
        EXPECT_EQ(address % 8, 0u);
        EXPECT_GT(header.imageData, header.imageDataOrigin);
        EXPECT_LE(header.imageData + 600, static_cast<char*>(Element(i).data) + 772);
        auto roi = Load<IplROI>(header.roi);
        EXPECT_EQ(roi.width, 20);
        EXPECT_EQ(roi.height, 10);
        EXPECT_EQ(Element(i).bufferSize, 600);
    }
}

// Without pixels nothing is aligned: any alignment is taken, and each slot is the 164-byte
// header area.
TEST_F(OutputBufferTest, IplImageHeadersWithoutPixelsTakeAnyAlignment) {
    // With the header-only flag, alignments of 0, -4 and 8 are all accepted; ioEltSizeBytes still
    // adds align + 600 + 164 (760 for -4), yet the slots stand 164 bytes apart.
    for (int align : {0, -4, 8}) {
        SCOPED_TRACE(align);
        Make(DURVType::IplImage, 2);
        IplImage model = DURV::IplImageModel(20, 10, "BGR", 0, 8, 8);
        model.imageSize = 600;
        model.align = align;
        ASSERT_EQ(ThrownBy([&] { output->AllocOutputBufferIplImage(model, true); }), 0);
        EXPECT_EQ(output->ioEltSizeBytes, align + 600 + 164);
        EXPECT_EQ(static_cast<char*>(Element(1).data) - static_cast<char*>(Element(0).data), 164);
        auto header = Load<IplImage>(Element(1).data);
        // No pixels are allocated, so imageData stays null while the model's align value is kept
        // as given.
        EXPECT_EQ(header.imageData, nullptr);
        EXPECT_EQ(header.align, align);
        EXPECT_EQ(reinterpret_cast<char*>(header.roi), static_cast<char*>(Element(1).data) + 144);
        EXPECT_EQ(Element(1).bufferSize, 600);
    }
}

TEST_F(OutputBufferTest, RefusalsReportAndChangeNothing) {
    // An alignment of 0 is refused when pixels are allocated, unlike the header-only case above.
    IplImage unaligned = DURV::IplImageModel(4, 4, "GRAY", 0, 8, 4);
    unaligned.align = 0;
    IplImage const gray = DURV::IplImageModel(4, 4, "GRAY", 0, 8, 4);
    DURVAudioSignal const audio{{1, 2, 3}, 16, nullptr};
    char const* const typing = "Check error : Incorrect typing during I/O element access.";
    struct Case {
        uint64_t type;
        std::function<void(DURVOutputImplementation&)> call;
        char const* text;
    };
    // The two overflow cases show the limit: INT_MAX items of 8 bytes, or INT_MAX x INT_MAX =
    // 4611686014132420609 items of 16 bytes plus a 40-byte header, exceed the 2147483647 bytes a
    // slot can hold.
    Case const cases[] = {
        {DURVType::Integer8, [](auto& o) { o.AllocOutputBuffer(-1, true); },
         "AllocOutputBuffer:150: isize [-1] < 0"},
        {DURVType::Matrix, [](auto& o) { o.AllocOutputBufferMatrix(2, -3); },
         "AllocOutputBufferMatrix:446: n [-3] < 0"},
        {DURVType::DURVImage, [](auto& o) { o.AllocOutputBufferImage(8, -1, 2, 0, 0, false); },
         "AllocOutputBufferImage:584: w [-1] < 0"},
        {DURVType::IplImage, [&](auto& o) { o.AllocOutputBufferIplImage(unaligned, false); },
         "AllocOutputBufferIplImage: model.align [0] <= 0"},
        {DURVType::Vector | DURVType::Float64, [](auto& o) { o.AllocOutputBuffer(INT_MAX, true); },
         "AllocOutputBuffer: 2147483647 items of 8 bytes and a header of 0 bytes are more than an "
         "output slot can hold (2147483647 bytes)"},
        {DURVType::Matrix, [](auto& o) { o.AllocOutputBufferMatrix(INT_MAX, INT_MAX); },
         "AllocOutputBufferMatrix: 4611686014132420609 items of 16 bytes and a header of 40 bytes "
         "are more than an output slot can hold (2147483647 bytes)"},
        // A header allocation on an output of another kind fails the typed access check.
        {DURVType::Integer8, [&](auto& o) { o.AllocOutputBufferIplImage(gray, false); }, typing},
        {DURVType::IplImage, [](auto& o) { o.AllocOutputBufferImage(8, 2, 2, 0, 0, false); },
         typing},
        {DURVType::DURVImage, [](auto& o) { o.AllocOutputBufferMatrix(2, 2); }, typing},
        {DURVType::Matrix, [&](auto& o) { o.AllocOutputBufferAudioSignal(audio); }, typing},
    };
    host.SetCheckLevel(1);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Make(c.type, 4);
        // Every refusal throws -5, reports at severity 2 as its last report, and leaves no block
        // and a zero buffer size.
        EXPECT_EQ(ThrownBy([&] { c.call(*output); }), -5);
        auto reports = host.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().text, c.text);
        EXPECT_EQ(reports.back().severity, 2);
        EXPECT_EQ(output->bufferBlock, nullptr);
        EXPECT_EQ(output->bufferSize, 0);
        host.ClearReports();
    }
}

TEST_F(OutputBufferTest, OverflowingBlockIsRefusedBeforeAllocating) {
    Make(DURVType::Structure, 16);
    // ULONG_MAX / 8 bytes per slot times 16 slots overflow size_t, so the request is refused
    // before any memory is taken.
    EXPECT_EQ(ThrownBy([&] { output->AllocateSharedMemory(ULONG_MAX / 8); }), -5);
    EXPECT_EQ(TakeReports().back(),
              "AllocateSharedMemory:63: Requested buffer size [2305843009213693951] is too big "
              "given the current FIFO size [16] of output [cam.out]. Please reduce the requested "
              "output buffer size and/or the output FIFO size such that (buffer_size * fifo_size) "
              "<= 18446744073709551615 (i.e. std::numeric_limits<size_t>::max)");
    EXPECT_EQ(output->bufferBlock, nullptr);

    // The FIFO now has 20 slots while the output still defines 16, so laying out slots in a block
    // sized for 16 must be refused.
    output->monitor->ResetFifoSize(20);
    EXPECT_EQ(ThrownBy([&] { output->AllocOutputBuffer(4, true); }), -5)
        << "slots beyond the FIFO size would run past the block";
}

TEST_F(OutputBufferTest, SecondAllocationIsRefusedUntilFreed) {
    Make(DURVType::Integer32, 4);
    // A size of 0 is accepted and still types every slot; with no block made, the next allocation
    // is not a second one.
    output->AllocOutputBuffer(0, true);
    EXPECT_EQ(output->bufferSize, 0);
    EXPECT_EQ(Element(3).type.code, DURVType::Integer32);
    output->AllocOutputBuffer(4, true);
    // Integer32 has no vector flag, so asking for a vector only reports a warning and the
    // allocation of 4 goes through.
    EXPECT_EQ(TakeReports(),
              std::vector<std::string>{"Output out is a vector but its vector flag is not set."});
    EXPECT_EQ(ThrownBy([&] { output->AllocOutputBuffer(5, true); }), -5);
    EXPECT_EQ(TakeReports().back(),
              "Output buffer already initialized. Can't initialize an output buffer twice.");
    EXPECT_EQ(output->bufferSize, 4);
    // Freeing clears the block and the slot size, after which a new size of 5 is accepted.
    output->FreeBuffer();
    EXPECT_EQ(output->bufferBlock, nullptr);
    EXPECT_EQ(output->ioEltSizeBytes, 0);
    output->AllocOutputBuffer(5, true);
    EXPECT_EQ(output->bufferSize, 5);
}

// A publish woke a FIFO reader, which has not taken its slot yet, when the output takes readable
// slots out of reach: freeing the block, or laying out a new one while another reader holds the
// slot. The woken reader, completing its wait as the engine does, finds its slot and keeps its
// data; had the slot gone first, the FIFO would report the read as fatal and the reader stop.
TEST_F(OutputBufferTest, AWokenReaderTakesItsSlotBeforeTheOutputLetsGoOfIt) {
    struct Case {
        char const* name;
        int before; // elements per slot allocated before the write
        std::function<void()> call;
    };
    // With before at 0 there is no block at the write, so the second case lays out a new block
    // while reader 1 still holds the published slot.
    Case const cases[] = {
        {"FreeBuffer", 8, [&] { output->FreeBuffer(); }},
        {"AllocOutputBuffer", 0, [&] { output->AllocOutputBuffer(8, true); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Make(DURVType::Vector | DURVType::Integer8, 2);
        DURVIOMonitorImplementation& fifo = *output->monitor;
        ASSERT_TRUE(HostReaderRegistration::Register(fifo, 0, FifoReader, 1));
        ASSERT_TRUE(HostReaderRegistration::Register(fifo, 1, SamplingReader, 1));
        output->AllocOutputBuffer(c.before, true);
        TakeReports();
        DURVEvent* own;
        DURVEvent* cut;
        DURVListIterator held;
        // Nothing is published yet, so the FIFO reader's read finds nothing and leaves it waiting
        // on own.
        ASSERT_FALSE(fifo.StartReadingX(0, &own, &cut, &held));
        auto* slot = fifo.StartWriting();
        if (c.before > 0)
            static_cast<int8_t*>(slot->value.element.Data())[0] = 42;
        fifo.PublishStep(slot, false);
        ASSERT_EQ(own->Wait(0), 0) << "the publish woke the reader";
        // The sampling reader takes and holds the just-published slot.
        ASSERT_TRUE(fifo.StartReadingX(1, &own, &cut, &held));

        // The call runs on another thread, as it may block until reader 0 takes its slot.
        std::future<void> letGo = std::async(std::launch::async, c.call);
        // Room for the call to act before the woken reader comes.
        letGo.wait_for(std::chrono::milliseconds(100));
        DURVFastIOSlotItem* taken = nullptr;
        // The waiting read must complete without throwing and return the very slot that was
        // published.
        EXPECT_EQ(ThrownBy([&] { taken = fifo.AchieveStartReadingX(0, 0); }), 0);
        letGo.get();
        ASSERT_EQ(taken, slot);
        if (c.before > 0) {
            EXPECT_EQ(static_cast<int8_t*>(taken->value.element.Data())[0], 42);
        }
        // Both readers let go, and the whole exchange must leave no report.
        fifo.StopReading(0, DURVListIterator(taken));
        fifo.StopReading(1, held);
        EXPECT_TRUE(TakeReports().empty());
        output->FreeBuffer();
    }
}

// A reader woken from a wait it never completes (a sequential reader whose read found nothing,
// then a publish) holds a free of the block up for a while only.
TEST_F(OutputBufferTest, AReaderThatNeverComesBackDoesNotHoldTheFreeForGood) {
    Make(DURVType::Vector | DURVType::Integer8, 2);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, 0, FifoReader, 1));
    output->AllocOutputBuffer(8, true);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator unused;
    // The read finds nothing and the reader never calls AchieveStartReadingX after the publish
    // wakes it.
    ASSERT_FALSE(fifo.StartReadingX(0, &own, &cut, &unused));
    fifo.PublishStep(fifo.StartWriting(), false);
    // The free must return rather than wait for that reader, and afterwards the FIFO offers
    // nothing to read.
    output->FreeBuffer();
    EXPECT_EQ(output->bufferBlock, nullptr);
    EXPECT_FALSE(fifo.DataAvailableInFIFO(0));
}

// A slot that a reader holds when the block is freed leaves the FIFO with its data: the reader
// keeps reading it, no read finds it again, and the output allocates a new block at once. A
// release marks the slot Published only, as every copy of the FIFO code does; the old block and
// the slot go at the output's next free or allocation (a leak or a use after free shows under
// the sanitizers).
TEST_F(OutputBufferTest, FreeBufferLeavesAHeldSlotToItsReader) {
    Make(DURVType::Vector | DURVType::Integer8, 2);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, 0, SamplingReader, 1));
    struct Again {
        char const* name;
        std::function<void()> call;
    };
    IplImage const gray = DURV::IplImageModel(4, 4, "GRAY", 0, 8, 4);
    // Each of three allocation kinds is tried after the free to show that none of them touches the
    // held slot.
    Again const again[] = {
        {"AllocOutputBuffer", [&] { output->AllocOutputBuffer(8, true); }},
        {"AllocOutputBufferIplImage", [&] { output->AllocOutputBufferIplImage(gray, false); }},
        {"AllocOutputBufferMatrix", [&] { output->AllocOutputBufferMatrix(2, 2); }},
    };
    for (Again const& a : again) {
        SCOPED_TRACE(a.name);
        output->AllocOutputBuffer(8, true);
        auto* slot = fifo.StartWriting();
        static_cast<int8_t*>(slot->value.element.Data())[0] = 42;
        fifo.PublishStep(slot, false);
        DURVEvent* own;
        DURVEvent* cut;
        DURVListIterator held;
        ASSERT_TRUE(fifo.StartReadingX(0, &own, &cut, &held));
        void* data = fifo[held]->Data();

        output->FreeBuffer();
        EXPECT_EQ(output->bufferBlock, nullptr);
        EXPECT_EQ(output->bufferSize, 0);
        // The FIFO still counts 2 slots after the held one left it.
        EXPECT_EQ(fifo.slots.count, 2);
        EXPECT_FALSE(fifo.DataAvailableInFIFO(0)) << "no read finds the held slot again";

        EXPECT_EQ(ThrownBy(a.call), 0);
        EXPECT_EQ(fifo[held]->Data(), data) << "the allocation leaves the held slot alone";
        EXPECT_EQ(static_cast<int8_t*>(fifo[held]->Data())[0], 42);
        EXPECT_EQ(fifo[held]->BufferSize(), 8);
        EXPECT_EQ(fifo[held]->Type().code, DURVType::Vector | DURVType::Integer8);
        // The held slot is in none of the FIFO's slots any more.
        for (auto* item = fifo.slots.First(); item; item = item->Next())
            EXPECT_NE(item, held.item);

        fifo.StopReading(0, held);
        // Letting go does not put the slot back for reading; the FreeBuffer after it is where the
        // held slot and its block go.
        EXPECT_FALSE(fifo.DataAvailableInFIFO(0));
        output->FreeBuffer();
    }
    EXPECT_TRUE(TakeReports().empty());
}

// A reader holds a slot through the clean-up, which makes every slot Free, and lets go of it
// before, or after, the buffer is freed: whichever comes first, the element stays whole while it
// is held, and the writer never takes its slot.
TEST_F(OutputBufferTest, AHeldSlotMadeFreeIsNeitherWrittenNorFreedUnderItsReader) {
    Make(DURVType::Vector | DURVType::Integer8, 2);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, 0, SamplingReader, 1));
    for (bool const releasedFirst : {true, false}) {
        SCOPED_TRACE(releasedFirst ? "released before the free" : "released after the free");
        output->AllocOutputBuffer(8, true);
        auto* slot = fifo.StartWriting();
        static_cast<int8_t*>(slot->value.element.Data())[0] = 42;
        fifo.PublishStep(slot, false);
        DURVEvent* own;
        DURVEvent* cut;
        DURVListIterator held;
        ASSERT_TRUE(fifo.StartReadingX(0, &own, &cut, &held));
        auto const* data = static_cast<int8_t const*>(fifo[held]->Data());
        {
            // Under the FIFO mutex every slot, including the held one, is forced to Free, as the
            // clean-up does.
            DURVMutexGuard guard(fifo.mutex);
            for (auto* item = fifo.slots.First(); item; item = item->Next())
                item->value.state = Free;
        }
        if (releasedFirst)
            fifo.StopReading(0, held);
        output->FreeBuffer();
        EXPECT_FALSE(fifo.DataAvailableInFIFO(0));
        output->AllocOutputBuffer(8, true);
        // Four writes cycle twice over the two slots; while the slot is still held the writer must
        // never be given it.
        for (int i = 0; i < 4; ++i) {
            auto* written = fifo.StartWriting();
            if (!releasedFirst) {
                EXPECT_NE(written, held.item);
            }
            static_cast<int8_t*>(written->value.element.Data())[0] = 7;
            fifo.PublishStep(written, false);
        }
        if (!releasedFirst) {
            // The byte written before the free is still intact, so the old block was not freed
            // while held.
            EXPECT_EQ(data[0], 42);
            fifo.StopReading(0, held);
        }
        output->FreeBuffer();
    }
}

// A slot still being written keeps the block under its writer, which writes on into live memory,
// and a new allocation is refused until the writer hands the slot back.
TEST_F(OutputBufferTest, ABlockStillWrittenIsNotAllocatedAgain) {
    Make(DURVType::Vector | DURVType::Integer8, 2);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    output->AllocOutputBuffer(8, true);
    auto* slot = fifo.StartWriting();

    // Freeing during a write only clears bufferBlock: the writer still writes its last byte, at
    // index 7 of 8, into live memory.
    output->FreeBuffer();
    EXPECT_EQ(output->bufferBlock, nullptr);
    static_cast<int8_t*>(slot->value.element.Data())[7] = 1;
    EXPECT_EQ(ThrownBy([&] { output->AllocOutputBuffer(8, true); }), -5);
    EXPECT_EQ(TakeReports().back(), "The previous buffer of output [cam.out] is still in use: it "
                                    "cannot be allocated again yet");

    // Publishing the slot hands it back to the output, after which the same allocation succeeds.
    fifo.PublishStep(slot, true);
    EXPECT_EQ(ThrownBy([&] { output->AllocOutputBuffer(8, true); }), 0);
}

// The FIFO resized (a "fifosize" Set) while readers hold a retired slot: the slot is in no list
// that it deletes, so each reader keeps its element and the data under it until it lets go, and
// the block goes once, with the last of its holders.
TEST_F(OutputBufferTest, ARetiredSlotOutlastsAResizeAndGoesWithItsLastReader) {
    Make(DURVType::Vector | DURVType::Integer8, 2);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, 0, SamplingReader, 1));
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, 1, SamplingReader, 1));
    output->AllocOutputBuffer(8, true);
    auto* slot = fifo.StartWriting();
    static_cast<int8_t*>(slot->value.element.Data())[0] = 42;
    fifo.PublishStep(slot, false);
    DURVEvent* own;
    DURVEvent* cut;
    DURVListIterator first;
    DURVListIterator second;
    ASSERT_TRUE(fifo.StartReadingX(0, &own, &cut, &first));
    ASSERT_TRUE(fifo.StartReadingX(1, &own, &cut, &second));
    // Both sampling readers hold the same slot.
    ASSERT_EQ(first.item, second.item);
    output->FreeBuffer();

    fifo.ResetFifoSize(3);
    // The FIFO and the output definition are both set to 3, so the next allocation lays out three
    // slots.
    output->definition.fifoSize = 3;
    EXPECT_EQ(ThrownBy([&] { output->AllocOutputBuffer(4, true); }), 0);
    EXPECT_EQ(fifo.slots.count, 3);
    EXPECT_EQ(static_cast<int8_t*>(fifo[first]->Data())[0], 42);
    fifo.StopReading(0, first);
    // After the first reader lets go, the second still reads the old byte, so the block goes only
    // with the last holder.
    EXPECT_EQ(static_cast<int8_t*>(fifo[second]->Data())[0], 42)
        << "the block stays while one reader still holds the slot";
    fifo.StopReading(1, second);
    output.reset();
    // Drains whatever the output's destruction reported.
    TakeReports();
}

} // namespace

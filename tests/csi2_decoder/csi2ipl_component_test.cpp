// The decoder component end to end on its own thread: grabber frames in, images out, compared
// with the decoder core's routines; detection, frame skip, checks and refused frames.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "csi2_frame_builder.h"
#include "csi2ipl_fixture.h"
#include "durv_fastio.h"
#include "generous_wait.h"

namespace {

using Csi2iplTest = Csi2iplFixture;

std::vector<uint8_t> WithSizeWord(std::vector<uint8_t> frame, uint32_t word) {
    std::memcpy(frame.data(), &word, sizeof word);
    return frame;
}

// RAW12 lines of 64 pixels with varied payloads; the packet before line `shiftedFrom` carries
// `extraFooter` more footer bytes, so that the lines from there on are off the even spacing.
std::vector<uint8_t> UnevenRaw12(uint32_t lines, uint32_t shiftedFrom, size_t extraFooter) {
    Csi2FrameBuilder frame;
    for (uint32_t r = 0; r < lines; ++r) {
        std::vector<uint8_t> payload(96);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(r * 31 + i * 7);
        frame.Packet(0x2C, 96, payload, -1, r + 1 == shiftedFrom ? 2 + extraFooter : 2);
    }
    return frame.bytes;
}

uint32_t SizeWord(std::vector<uint8_t> const& frame) {
    uint32_t word = 0;
    std::memcpy(&word, frame.data(), sizeof word);
    return word;
}

} // namespace

// Each case starts a new component with its own settings, pushes one frame twice and compares both
// images with what the core routines make of that frame. The first push is the detection frame and
// the second is a steady frame. Any report is checked only after both images.
TEST_F(Csi2iplTest, DecodesEveryImplementationLikeTheCoreRoutines) {
    struct Case {
        char const* what;
        std::vector<Csi2iplSetting> settings;
        std::vector<uint8_t> frame;
        // For example, the two AUTO cases give 0 here but still name the type the decoder ends on
        // (0x2B, 0x2C) as their decoder type.
        uint8_t streamDataType; // as the core searches it (0: AUTO census)
        uint8_t decoderDataType;
        bool limitDepthTo8;
        int32_t bitShift;
        char const* report = nullptr; // reported on the detection frame
    } const cases[] = {
        {"RAW12, Halide CPU",
         {{"CSI2_Dataformat", "0x2c_RAW12"}},
         SynthFrame(0x2C, 64, 6),
         0x2C,
         0x2C,
         false,
         0},
        {"RAW12, hand-written",
         {{"CSI2_Dataformat", "0x2c_RAW12"}, {"decoding_implementation", "CPU_LEGACY"}},
         SynthFrame(0x2C, 64, 6),
         0x2C,
         0x2C,
         false,
         0},
        {"RAW12 limited to 8 bits, shift 4, under CPU",
         {{"CSI2_Dataformat", "0x2c_RAW12"},
          {"limit_depth_to_8", "true"},
          {"limit_depth_to_8_Bitshift", "4"}},
         SynthFrame(0x2C, 64, 6),
         0x2C,
         0x2C,
         true,
         4,
         "component dec: Not supported in new implementation falling back to legacy mode"},
        {"YUV422 8-bit, Halide CPU",
         {{"CSI2_Dataformat", "0x1E_YUV422_8Bit"}},
         SynthFrame(0x1E, 96, 5),
         0x1E,
         0x1E,
         false,
         0},
        {"YUV422 8-bit, hand-written",
         {{"CSI2_Dataformat", "0x1E_YUV422_8Bit"}, {"decoding_implementation", "CPU_LEGACY"}},
         SynthFrame(0x1E, 96, 5),
         0x1E,
         0x1E,
         false,
         0},
        {"YUV422 with Y and U swapped through the decoder override",
         {{"CSI2_Dataformat", "0x1E_YUV422_8Bit"},
          {"overwrite_CSI2_Decoder", "true"},
          {"overwrite_CSI2_Dataformat_as", "0x1E_YUV422_8Bit_Y_U_swapped"}},
         SynthFrame(0xFE, 64, 4),
         0x1E,
         0xFE,
         false,
         0},
        {"RAW12 with the decoder override on AUTO",
         {{"CSI2_Dataformat", "0x2c_RAW12"},
          {"overwrite_CSI2_Decoder", "true"},
          {"overwrite_CSI2_Dataformat_as", "AUTO"}},
         SynthFrame(0x2C, 64, 6),
         0x2C,
         0x2C,
         false,
         0},
        {"AUTO finds RAW10 behind embedded data, hand-written",
         {{"decoding_implementation", "CPU_LEGACY"}},
         SynthFrame(0x2B, 40, 7, 2),
         0,
         0x2B,
         false,
         0},
        {"AUTO finds RAW12 on virtual channel 1, Halide CPU",
         {{"print_debug", "true"}},
         SynthFrame(0x2C, 64, 6, 0, 1),
         0,
         0x2C,
         false,
         0,
         "component dec: Target CSI2 is probably 108"},
        {"RAW10 behind an embedded-data packet goes to the hand-written routine under CPU",
         {{"CSI2_Dataformat", "0x2b_RAW10"}},
         SynthFrame(0x2B, 64, 4, 1),
         0x2B,
         0x2B,
         false,
         0},
        {"RAW12 lines off the even spacing, hand-written",
         {{"CSI2_Dataformat", "0x2c_RAW12"}, {"decoding_implementation", "CPU_LEGACY"}},
         UnevenRaw12(12, 10, 20),
         0x2C,
         0x2C,
         false,
         0},
        {"RAW16 goes to the hand-written routine under CPU",
         {{"CSI2_Dataformat", "0x2e_RAW16"},
          {"limit_depth_to_8", "true"},
          {"limit_depth_to_8_Bitshift", "8"}},
         SynthFrame(0x2E, 30, 3),
         0x2E,
         0x2E,
         true,
         8},
        {"RGB888 with pixel bytes that read as a header: one more row, frame after frame",
         {{"CSI2_Dataformat", "0x24_RGB888"}},
         Csi2TailedLinesFrame(0x24, 1917),
         0x24,
         0x24,
         false,
         0},
    };
    // Timestamps go on rising across cases (1001 and 1002 for the first case, 1003 and 1004 for
    // the next), so each read can be matched to the push that made it.
    int64_t timestamp = 1000;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's settings are copied so that skip_first_frames false can be appended. Without
        // it, the first ten frames would be skipped (see the skip test) and the Read would wait
        // for an image that never comes.
        std::vector<Csi2iplSetting> settings = c.settings;
        settings.push_back({"skip_first_frames", "false"});
        // The grabber slot is sized to the case's frame, so the whole frame fits one slot.
        Start(settings, static_cast<uint32_t>(c.frame.size()));
        Push(c.frame, ++timestamp);
        Csi2iplImage const image = Read();
        EXPECT_EQ(image.timestamp, timestamp);
        // The expected pixels come from the core routines with the case's stream type (0 for the
        // AUTO census), decoder type, depth limit and shift.
        Csi2DecodedImage const expected = Csi2CoreDecode(
            c.frame, c.streamDataType, c.decoderDataType, c.limitDepthTo8, c.bitShift);
        ExpectSamePixels(image, expected);
        // A steady frame after the detection frame decodes the same way.
        Push(c.frame, ++timestamp);
        ExpectSamePixels(Read(), expected);
        if (c.report != nullptr) {
            EXPECT_TRUE(host.Has(c.report)) << c.report;
        }
        // Destroying the component between cases keeps one case's detection and images out of the
        // next.
        Destroy();
    }
}

// skip_first_frames is left at its default here. Of the eleven frames pushed, only the eleventh is
// published. After Shutdown, a second life on the same component skips ten frames again and
// detects the larger format anew.
TEST_F(Csi2iplTest, SkipsTenFramesAndDetectsAgainAfterEveryBirth) {
    std::vector<uint8_t> const small = SynthFrame(0x2C, 64, 6);
    std::vector<uint8_t> const large = SynthFrame(0x2C, 128, 9);
    DURVcsi2ipl& component =
        Start({{"CSI2_Dataformat", "0x2c_RAW12"}}, static_cast<uint32_t>(small.size()));
    // Ten frames are skipped and frame 11 is the first one decoded.
    for (int64_t t = 1; t <= 11; ++t)
        Push(small, t);
    Csi2iplImage const first = Read();
    EXPECT_EQ(first.timestamp, 11);
    EXPECT_EQ(first.header.width, 64);
    // The first life has the benchmark off, so its end reports no frame count.
    Shutdown();
    // Benchmark off: Death says nothing.
    EXPECT_FALSE(host.Has("Number of frames"));

    // A new life on a larger format: ten frames skipped again, new detection, new images.
    component.Set(*component.Property("benchmark_component"), true);
    // The grabber is connected again with slots sized for the 128x9 frame, which would not fit the
    // slots of the first life.
    ConnectGrabber(static_cast<uint32_t>(large.size()));
    // Start begins the second life on the same component, which keeps its settings, including the
    // benchmark switch set just before.
    component.Start();
    for (int64_t t = 21; t <= 31; ++t)
        Push(large, t);
    Csi2iplImage const second = Read();
    EXPECT_EQ(second.timestamp, 31);
    ExpectSamePixels(second, Csi2CoreDecode(large, 0x2C, 0x2C));
    Shutdown();
    // Eleven frames are pushed in this life, yet the count is 1: only frame 31, the one published,
    // is counted.
    EXPECT_TRUE(host.Has("component dec: Number of frames: 1"));
    // The end of a life with the benchmark on prints one line for each of these six timers after
    // the frame count.
    for (char const* label : {"Time in core: ", "Time for gpu memcpy: ", "Time for gpu decoding: ",
                              "Time for cpu decoding: ", "Time for legacy decoding: ",
                              "Time for count type function: "}) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(host.Has(std::string("component dec: ") + label));
    }
    // No GPU path is taken on these frames, so that timer stays at zero.
    EXPECT_TRUE(host.Has("Time for gpu memcpy: 0 ms"));
}

// Each case pushes its frames with timestamps 1, 2, …, waits for exactly the listed images in
// order and for each listed report. It then checks that nothing more was published and that no
// report has Error severity.
TEST_F(Csi2iplTest, RefusedFramesAreNeverPublished) {
    std::vector<uint8_t> const raw12 = SynthFrame(0x2C, 64, 6);
    std::vector<uint8_t> const wide = SynthFrame(0x2C, 128, 6);
    std::vector<uint8_t> const embedded = SynthFrame(0x2C, 64, 6, 1);
    std::vector<uint8_t> const yuv = SynthFrame(0x1E, 64, 6);
    // A 62-pixel line is narrower than the 64 pixels the CPU pipelines take, which the two
    // "narrower" cases rely on.
    std::vector<uint8_t> const narrow = SynthFrame(0x2C, 62, 6);
    std::vector<uint8_t> const narrowYuv = SynthFrame(0x1E, 62, 6);
    // A frame of a single packet gives the AUTO census only one line to count.
    std::vector<uint8_t> const single = Csi2FrameBuilder().Packet(0x2C, 96).bytes;
    // The detection frame's own size word, from which the size-check cases build one frame with a
    // larger word and one with a smaller word.
    uint32_t const word = SizeWord(raw12);
    // Offering 100 bytes fewer than the frame holds leaves the last line's payload past the
    // visible end.
    long const cut = static_cast<long>(raw12.size()) - 100;
    // Without its last line (lines are 106 bytes apart) and the end of the line before: five
    // lines, the last of them cut short.
    long const cutLines = static_cast<long>(raw12.size()) - 106 - 20;

    struct Frame {
        std::vector<uint8_t> bytes;
        long visible; // bytes the element offers; -1: all
    };
    // The refused frame in each case sits between frames that are published. The published list
    // proves the decoder goes on after the refusal, and the empty lists of the narrow cases prove
    // that no image is made at all.
    struct Case {
        char const* what;
        std::vector<Csi2iplSetting> settings;
        std::vector<Frame> frames; // frame i has timestamp i + 1
        std::vector<std::string> reports;
        std::vector<int64_t> published;
    } const cases[] = {
        {"AUTO census with a single line",
         {},
         {{single, -1}, {raw12, -1}},
         {"component dec: AUTO found only 1 Line or less skipp frame"},
         {2}},
        {"fixed type missing from the frame",
         {{"CSI2_Dataformat", "0x2c_RAW12"}},
         {{yuv, -1}, {raw12, -1}},
         {"component dec: Target CSI2 type not found try next Frame"},
         {2}},
        {"frame size word above the detection frame's",
         {},
         {{raw12, -1}, {WithSizeWord(raw12, word + 1), -1}, {WithSizeWord(raw12, word - 1), -1}},
         {("component dec: Frame size mismatch target: " + std::to_string(word + 1) +
           " got: " + std::to_string(word)),
          "component dec: Disable frame size checking!"},
         {1, 3}},
        {"frame size check off",
         {{"enable_frame_size_check", "false"}},
         {{raw12, -1}, {WithSizeWord(raw12, word + 1), -1}},
         {},
         {1, 2}},
        {"second line not at the line pitch under CPU",
         {{"print_debug", "true"}},
         {{embedded, -1}, {raw12, -1}},
         {"component dec: Pointer value to line start: ", " header value: 3099113656",
          "component dec: Problem with frame: 1",
          "component dec: Line doesn't start with csi2 kemvrin header!",
          "component dec: Choose CPU_LEGACY implementation!"},
         {2}},
        {"image lines off the line grid under CPU",
         {{"CSI2_Dataformat", "0x2c_RAW12"}},
         {{UnevenRaw12(12, 10, 20), -1}, {raw12, -1}},
         {"component dec: Image line 10 starts at offset 1144, not at 1124 where the pipelines "
          "read it",
          "component dec: Choose CPU_LEGACY implementation!"},
         {2}},
        {"frame shorter than the grabber header",
         {},
         {{raw12, 40}, {raw12, -1}},
         {"component dec: Frame of 40 bytes is shorter than the grabber frame header"},
         {2}},
        {"lines beyond the end of the frame, Halide CPU",
         {},
         {{raw12, -1}, {raw12, cut}, {raw12, -1}},
         {"component dec: Image lines of the frame do not fit"},
         {1, 3}},
        {"lines beyond the end of the frame, hand-written",
         {{"decoding_implementation", "CPU_LEGACY"}},
         {{raw12, -1}, {raw12, cut}, {raw12, -1}},
         {"the frame ends at " + std::to_string(cut)},
         {1, 3}},
        {"a detection frame refused under CPU leaves no images: the next one makes them",
         {},
         {{embedded, -1}, {wide, -1}, {wide, -1}},
         {"component dec: Line doesn't start with csi2 kemvrin header!"},
         {2, 3}},
        {"a cut first frame, then whole frames, Halide CPU",
         {},
         {{raw12, cutLines}, {raw12, -1}, {raw12, -1}},
         {"component dec: Image lines of the frame do not fit in its " + std::to_string(cutLines) +
          " bytes for csi2decoder_raw12_cpu, frame dropped"},
         {2, 3}},
        {"a cut first frame, then whole frames, hand-written",
         {{"decoding_implementation", "CPU_LEGACY"}},
         {{raw12, cutLines}, {raw12, -1}, {raw12, -1}},
         {"component dec: RAW12_16bit: line 4 at offset 488 needs 96 payload bytes, the frame "
          "ends at " +
          std::to_string(cutLines)},
         {2, 3}},
        {"RAW12 image narrower than the CPU pipeline takes (31 pixel pairs)",
         {},
         {{narrow, -1}},
         {"component dec: csi2decoder_raw12_cpu needs images of at least 64 pixels wide, the "
          "frame's is 62x6: frame dropped",
          "component dec: Choose CPU_LEGACY implementation!"},
         {}},
        {"YUV422 image narrower than the CPU pipeline takes",
         {{"CSI2_Dataformat", "0x1E_YUV422_8Bit"}},
         {{narrowYuv, -1}},
         {"component dec: csi2decoder_yuv422_8_cpu needs images of at least 64 pixels wide, the "
          "frame's is 62x6: frame dropped",
          "component dec: Choose CPU_LEGACY implementation!"},
         {}},
        {"lines hidden in embedded data taken at the width of a long line, hand-written",
         {{"CSI2_Dataformat", "0x2c_RAW12"}, {"decoding_implementation", "CPU_LEGACY"}},
         {{Csi2HiddenLinesFrame(0x2C, 500, 65535), -1}, {raw12, -1}},
         {"component dec: Detected image of 501 lines of 65535 bytes is larger than twice the "
          "frame's 72119 bytes: frame refused"},
         {2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Csi2iplSetting> settings = c.settings;
        settings.push_back({"skip_first_frames", "false"});
        // The slot is sized to the largest frame of the case, so, for example, the 128-pixel
        // frames of the embedded/wide case fit as well as the 64-pixel ones.
        size_t slot = 0;
        for (Frame const& frame : c.frames)
            slot = std::max(slot, frame.bytes.size());
        Start(settings, static_cast<uint32_t>(slot));
        for (size_t i = 0; i < c.frames.size(); ++i)
            Push(c.frames[i].bytes, static_cast<int64_t>(i + 1), c.frames[i].visible);
        for (int64_t timestamp : c.published) {
            // Bounded: a decoder that drops the frame fails here rather than hangs.
            if (!WaitForImage()) {
                // The remaining reads are skipped, since each would only wait again for an image
                // that is not coming.
                ADD_FAILURE() << "no image " << timestamp;
                break;
            }
            EXPECT_EQ(Read().timestamp, timestamp);
        }
        // Reports are waited for after the images, because some are written only as the decoder
        // handles a later frame.
        for (std::string const& report : c.reports)
            EXPECT_TRUE(host.WaitForReport(report)) << report;
        // After Shutdown, an image still waiting would be one beyond the published list, so this
        // checks that refused frames made no image.
        Shutdown();
        EXPECT_FALSE(ImageWaiting());
        // The decoder says why; nothing comes from a pipeline that was called on a frame it
        // cannot take.
        for (HostKernel::ReportEntry const& entry : host.Reports())
            EXPECT_NE(entry.severity, DURVSeverity::Error) << entry.text;
        // The reports are cleared with the component, otherwise the next case's Has and its
        // severity check would see this case's reports.
        Destroy();
        host.ClearReports();
    }
}

// The first frame after a published detection frame is refused: the next one detects again and
// gets images of its own geometry, while the viewer still reads the image it holds.
TEST_F(Csi2iplTest, ARefusalRightAfterTheDetectionFrameMakesImagesOfTheNextOne) {
    std::vector<uint8_t> const wide = SynthFrame(0x2C, 128, 6);
    std::vector<uint8_t> const raw12 = SynthFrame(0x2C, 64, 6);
    // The slot is sized for the 128-pixel frame, the larger of the two, so the later 64-pixel
    // frames fit as well.
    Start({{"skip_first_frames", "false"}}, static_cast<uint32_t>(wide.size()));
    Push(wide, 1);
    ASSERT_TRUE(WaitForImage());
    // The viewer keeps image 1 open while the decoder refuses frame 2 and remakes its images for
    // 64x6. This checks that the held image stays readable through the remake.
    DURVIOElt* const held = viewer.StartReading(*viewerInput);
    ASSERT_NE(held, nullptr);
    // Frame 2 is refused as not matching the detection frame's lines. Frame 3 then becomes the new
    // detection frame and frame 4 a steady one.
    for (int64_t t = 2; t <= 4; ++t)
        Push(raw12, t);
    EXPECT_TRUE(host.WaitForReport("component dec: Line doesn't start with csi2 kemvrin header!"));
    EXPECT_TRUE(host.WaitForReport("component dec: No frame has matched the detection frame yet"));
    EXPECT_TRUE(
        host.WaitForReport("component dec: Output images made again for the detected 64x6 "));
    EXPECT_TRUE(host.Has(" frames, in place of 128x6 "));
    // The held header and pixels are copied into a Csi2iplImage so that ExpectSamePixels can
    // compare them; the pixels are read through the header's own imageData and imageSize.
    Csi2iplImage first;
    std::memcpy(&first.header, held->IplImage(), sizeof first.header);
    auto const* data = reinterpret_cast<uint8_t const*>(first.header.imageData);
    first.pixels.assign(data, data + first.header.imageSize);
    EXPECT_EQ(held->Timestamp(), 1);
    ExpectSamePixels(first, Csi2CoreDecode(wide, 0x2C, 0x2C));
    // The held image is released before the new images are read.
    viewer.StopReading(*viewerInput);
    // Only frames 3 and 4 are published, with the 64x6 decode; the refused frame 2 never appears.
    for (int64_t t = 3; t <= 4; ++t) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(WaitForImage());
        Csi2iplImage const image = Read();
        EXPECT_EQ(image.timestamp, t);
        ExpectSamePixels(image, Csi2CoreDecode(raw12, 0x2C, 0x2C));
    }
}

// A selected index that names no value of the data-format list (an engine sets an enumeration's
// values and index together, unchecked) is refused with a report, never decoded as some type.
TEST_F(Csi2iplTest, ADataFormatIndexOutsideItsListRefusesTheFrame) {
    // Both enumerations are tried, the data format and its override, each on a new component.
    std::vector<uint8_t> const raw12 = SynthFrame(0x2C, 64, 6);
    for (char const* name : {"CSI2_Dataformat", "overwrite_CSI2_Dataformat_as"}) {
        SCOPED_TRACE(name);
        DURVcsi2ipl& dec =
            Start({{"skip_first_frames", "false"}}, static_cast<uint32_t>(raw12.size()), false);
        DURVProperty& property = *dec.Property(name);
        DURVEnumStruct formats;
        dec.Get(property, formats);
        // Count() is one past the last valid index; the report below names it as 11, the number of
        // entries in the list.
        formats.selected = formats.Count();
        dec.Set(property, formats);
        dec.Start();
        Push(raw12, 1);
        EXPECT_TRUE(host.WaitForReport(std::string("component dec: ") + name +
                                       ": selected index 11 names no data format of the list, "
                                       "frame refused"));
        Shutdown();
        EXPECT_FALSE(ImageWaiting());
        Destroy();
        host.ClearReports();
    }
}

// Core is driven by hand here, Birth first and Death last, so the test decides when each frame is
// handled and which call blocks.
TEST_F(Csi2iplTest, AbortedWaitForAnOutputSlotEndsTheFrameUnpublished) {
    // Core runs on this thread and on one helper thread, one call at a time: the viewer reads
    // nothing, so the 16 output slots fill and the 17th frame waits for a slot.
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 6);
    DURVcsi2ipl& component =
        Start({{"CSI2_Dataformat", "0x2c_RAW12"}, {"skip_first_frames", "false"}},
              static_cast<uint32_t>(frame.size()), false);
    // All eighteen frames wait in the grabber's FIFO before the life begins.
    for (int64_t t = 1; t <= 18; ++t)
        Push(frame, t);
    component.Birth();
    // Sixteen Core calls publish frames 1 to 16 into the sixteen output slots, and nothing is
    // read, so every slot stays full.
    for (int i = 0; i < 16; ++i)
        component.Core();
    // The cast reaches the output's monitor, whose writer abort event ends the blocked wait.
    auto& output = static_cast<DURVOutputImplementation&>(*component.Output(0));
    // Counting blocked waits from this baseline tells the test that the helper thread really is
    // waiting, not merely started.
    long const blockedBefore = host.Events().BlockedWaits();
    std::thread waiting([&] { component.Core(); });
    // The wait is bounded by GenerousWaitMicroseconds, so a Core that never blocks makes blocked
    // false instead of hanging the test.
    bool const blocked =
        host.Events().AwaitBlockedWaits(blockedBefore + 1, GenerousWaitMicroseconds);
    // The abort is set whether or not the block was seen, so the helper thread always ends and can
    // be joined.
    output.monitor->writerAbortEvent.Set();
    waiting.join();
    // The assert comes after the join, because leaving the test with a joinable std::thread would
    // call std::terminate.
    ASSERT_TRUE(blocked);

    // Frame 17 is gone without an image; the 16 images are intact and frame 18 comes next.
    for (int64_t t = 1; t <= 16; ++t)
        EXPECT_EQ(Read().timestamp, t);
    // With the sixteen images read, the slots are free again and this Core publishes frame 18, so
    // frame 17 was consumed by the aborted call.
    component.Core();
    EXPECT_EQ(Read().timestamp, 18);
    EXPECT_FALSE(ImageWaiting());
    component.Death();
}

// The engine detaches the decoder's input while it holds a grabber frame, then stops it: its death
// notes the frames left in the grabber's FIFO, and the next life, attached again, decodes only the
// new frame. A grabber stopped meanwhile, whose FIFO size then changed, has deleted the held slot
// with all the others, as its own steps do (the clean-up makes every slot Free): the death reaches
// for none of them.
TEST_F(Csi2iplTest, ADeathAfterADetachNotesTheGrabbersFramesWithoutTheSlotItHolds) {
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 6);
    // The false round attaches the input again and runs a second life; the true round makes the
    // grabber's FIFO look as its own clean-up leaves it.
    for (bool const resized : {false, true}) {
        SCOPED_TRACE(resized ? "grabber's FIFO size changed" : "attached again");
        DURVcsi2ipl& component =
            Start({{"CSI2_Dataformat", "0x2c_RAW12"}, {"skip_first_frames", "false"}},
                  static_cast<uint32_t>(frame.size()), false);
        DURVInput& input = *component.Input(0);
        for (int64_t t = 1; t <= 3; ++t)
            Push(frame, t);
        // Birth and one Core decode frame 1, leaving frames 2 and 3 in the grabber's FIFO when the
        // input is detached.
        component.Birth();
        component.Core();
        EXPECT_EQ(Read(false).timestamp, 1);
        host.Detach(*grabberOutput, input);
        if (resized) {
            auto& fifo = *static_cast<DURVOutputImplementation&>(*grabberOutput).monitor;
            {
                DURVMutexGuard guard(fifo.mutex);
                for (DURVFastIOSlotItem* slot = fifo.slots.First(); slot != nullptr;
                     slot = slot->Next())
                    slot->value.state = Free;
            }
            fifo.ResetFifoSize(grabberSlots);
        }
        // Death runs with the input detached in both rounds and must account for the grabber's
        // frames without touching the held slot.
        component.Death();
        if (!resized) {
            ASSERT_TRUE(host.Attach(*grabberOutput, input));
            Push(frame, 4);
            component.Birth();
            // Four Core calls in the new life, yet the only image read is frame 4: frames 2 and 3,
            // left from the earlier life, are never decoded.
            for (int i = 0; i < 4; ++i)
                component.Core();
            EXPECT_EQ(Read(false).timestamp, 4);
            component.Death();
        }
        EXPECT_FALSE(ImageWaiting());
        Destroy();
    }
}

// Pushes come from a second thread while this thread reads. The test needs timestamps that
// strictly rise and pixels that match the frame of the same parity, not every frame.
TEST_F(Csi2iplTest, StressFramesFromAnotherThreadArriveInOrderAndIntact) {
    // Two different frames of one format, alternating; the decoder's reader may miss frames
    // when the grabber laps it, but every image it publishes is whole and in order.
    AlternatingFrames const stream;
    auto const& frames = stream.frames;
    auto const& expected = stream.expected;
    Start({{"CSI2_Dataformat", "0x2c_RAW12"}, {"skip_first_frames", "false"}},
          static_cast<uint32_t>(frames[0].size()));
    constexpr int64_t kFrames = 400;
    std::thread grabberThread([&] {
        // An odd t pushes frames[1] and an even t pushes frames[0], which is why the check below
        // uses expected[last % 2].
        for (int64_t t = 1; t <= kFrames; ++t)
            Push(frames[t % 2], t);
    });
    int64_t last = 0;
    int images = 0;
    // The loop ends only on the image of frame 400, so the last frame pushed must be published
    // even when earlier ones are missed.
    while (last < kFrames) {
        Csi2iplImage const image = Read();
        // A timestamp equal to or below the previous one means an image was repeated or reordered;
        // the loop stops there rather than reading on.
        if (image.timestamp <= last) {
            ADD_FAILURE() << "image " << image.timestamp << " after " << last;
            break;
        }
        last = image.timestamp;
        ++images;
        ExpectSamePixels(image, expected[last % 2]);
    }
    grabberThread.join();
    EXPECT_GT(images, 0);
}

TEST_F(Csi2iplTest, SettingsChangedWhileRunningReachTheNextFrame) {
    // The bit shift and "print_debug" may change while the decoder runs. A shift set between two
    // frames decodes the second one; "print_debug", set over and over by another thread all the
    // while, is read by Core without a race.
    std::vector<uint8_t> const frame = SynthFrame(0x2C, 64, 6);
    Start({{"CSI2_Dataformat", "0x2c_RAW12"},
           {"limit_depth_to_8", "true"},
           {"skip_first_frames", "false"}},
          static_cast<uint32_t>(frame.size()));
    // The atomic flag ends the toggler; the main thread sets it after its last frame.
    std::atomic<bool> done{false};
    std::thread toggler([&] {
        // Each pass flips print_debug, so Core keeps meeting a setting that changes under it.
        for (bool on = true; !done.load(); on = !on)
            EXPECT_TRUE(Set({"print_debug", on ? "true" : "false"}));
    });
    // Every shift, up and down and again, so that many frames meet the other thread's Sets.
    int64_t timestamp = 0;
    // There are 52 steps: four runs of 13 shifts.
    for (int32_t step = 0; step < 4 * 13; ++step) {
        // Even runs climb and odd runs fall. Step 0 gives 0, step 12 gives 12, step 13 gives 12 −
        // 0 = 12, step 25 gives 0, and step 26 starts again at 0. Each shift from 0 to 12 is thus
        // set four times.
        int32_t const shift = step / 13 % 2 == 0 ? step % 13 : 12 - step % 13;
        SCOPED_TRACE("bit shift " + std::to_string(shift));
        std::string const text = std::to_string(shift);
        // The shift is set before the push, so this frame is the first one that must decode with
        // it.
        ASSERT_TRUE(Set({"limit_depth_to_8_Bitshift", text.c_str()}));
        Push(frame, ++timestamp);
        ASSERT_TRUE(WaitForImage());
        ExpectSamePixels(Read(), Csi2CoreDecode(frame, 0x2C, 0x2C, true, shift));
    }
    done = true;
    toggler.join();
}

TEST_F(Csi2iplTest, EachLifeDecodesTheFormatOfItsSettingsAndFrames) {
    // Between two lives the format settings may change and the frames take another type, size,
    // depth and channel count: each life detects anew and makes its own images.
    struct Life {
        char const* what;
        std::vector<Csi2iplSetting> settings; // changed before this life
        std::vector<uint8_t> frame;
        uint8_t streamDataType;
        uint8_t decoderDataType;
        bool limitDepthTo8;
    } const lives[] = {
        {"RAW12, Halide CPU",
         {{"CSI2_Dataformat", "0x2c_RAW12"}},
         SynthFrame(0x2C, 64, 6),
         0x2C,
         0x2C,
         false},
        {"YUV422 8-bit, Halide CPU",
         {{"CSI2_Dataformat", "0x1E_YUV422_8Bit"}},
         SynthFrame(0x1E, 96, 5),
         0x1E,
         0x1E,
         false},
        {"AUTO finds RAW10 behind embedded data, hand-written",
         {{"CSI2_Dataformat", "AUTO"}, {"decoding_implementation", "CPU_LEGACY"}},
         SynthFrame(0x2B, 40, 7, 2),
         0,
         0x2B,
         false},
        {"RAW12 limited to 8 bits, smaller",
         {{"limit_depth_to_8", "true"}, {"decoding_implementation", "CPU"}},
         SynthFrame(0x2C, 32, 3),
         0,
         0x2C,
         true},
        {"RAW12 of the first life again",
         {{"limit_depth_to_8", "false"}},
         SynthFrame(0x2C, 64, 6),
         0,
         0x2C,
         false},
    };
    // The first life starts the component. Later lives set only their changed settings on the
    // stopped component, connect a grabber sized to the new frame and start it again.
    bool started = false;
    int64_t timestamp = 0;
    for (Life const& life : lives) {
        SCOPED_TRACE(life.what);
        std::vector<Csi2iplSetting> settings = life.settings;
        settings.push_back({"skip_first_frames", "false"});
        // Each life's slot is sized to its own frame, since the frames differ in size between
        // lives.
        uint32_t const slotBytes = static_cast<uint32_t>(life.frame.size());
        if (!started) {
            Start(settings, slotBytes);
            started = true;
        } else {
            // Settings carry over from earlier lives. AUTO, set in the third life, stays in force
            // for the fourth and fifth, which is why their stream type is 0.
            for (Csi2iplSetting const& setting : settings)
                ASSERT_TRUE(Set(setting)) << setting.name;
            ConnectGrabber(slotBytes);
            decoder->Start();
        }
        Csi2DecodedImage const expected = Csi2CoreDecode(life.frame, life.streamDataType,
                                                         life.decoderDataType, life.limitDepthTo8);
        // The detection frame and a steady one.
        for (int i = 0; i < 2; ++i) {
            Push(life.frame, ++timestamp);
            ASSERT_TRUE(WaitForImage());
            Csi2iplImage const image = Read();
            EXPECT_EQ(image.timestamp, timestamp);
            ExpectSamePixels(image, expected);
        }
        // Each life ends here, so the next one detects its format anew.
        Shutdown();
    }
}

// Death's benchmark report is checked on set counters. The time in core is divided by the frame
// count and printed in milliseconds, so 0.004 s over 2 frames gives 2 ms and 0.001 s over 4 frames
// gives 0.25 ms.
TEST_F(Csi2iplTest, BenchmarkReportGivesMillisecondsPerFrame) {
    struct Case {
        uint16_t frames;
        float coreSeconds;
        char const* frameLine;
        char const* coreLine;
    } const cases[] = {
        {2, 0.004f, "component dec: Number of frames: 2", "component dec: Time in core: 2 ms"},
        {4, 0.001f, "component dec: Number of frames: 4", "component dec: Time in core: 0.25 ms"},
        // No frame handled: the division prints what floating point makes of it.
        {0, 0.0f, "component dec: Number of frames: 0", "component dec: Time in core: "},
    };
    // The component is made directly, without the fixture's grabber or viewer, because only Birth
    // and Death run here.
    auto* component = static_cast<DURVcsi2ipl*>(
        HostComponents::Instantiate(host, DURVcsi2ipl::s_componentDefinition, "dec"));
    ASSERT_NE(component, nullptr);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.coreLine);
        host.ClearReports();
        component->Birth();
        // The counters are written after Birth and before Death, so Death reports these values and
        // not whatever Birth set.
        component->benchmarkEnabled = true;
        component->frameCount = c.frames;
        component->timeCore = c.coreSeconds;
        component->Death();
        std::vector<HostKernel::ReportEntry> const reports = host.Reports();
        // Seven reports are expected: the frame count and six timers, with the count-type timer
        // last.
        ASSERT_EQ(reports.size(), 7u);
        EXPECT_EQ(reports[0].text, c.frameLine);
        // rfind at position 0 tests for a prefix, so only the text before the printed number is
        // pinned. That is all the 0/0 case can pin.
        EXPECT_EQ(reports[1].text.rfind(c.coreLine, 0), 0u) << reports[1].text;
        EXPECT_EQ(reports[6].text.rfind("component dec: Time for count type function: ", 0), 0u);
        for (HostKernel::ReportEntry const& entry : reports) {
            // Every benchmark line has severity 0 and level 0.
            EXPECT_EQ(entry.severity, 0);
            EXPECT_EQ(entry.level, 0);
        }
    }
    // The directly made component is destroyed through HostComponents, the same way it was made.
    HostComponents::Destroy(host, component);
}

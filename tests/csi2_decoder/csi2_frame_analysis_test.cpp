// Tests of the decoder core's packet searches, census, line counting and geometry.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "csi2_core_decode.h"
#include "csi2_decoder_core.h"
#include "csi2_frame_builder.h"
#include "csi2_synth.h"

namespace {

// Gathers each packet's data identifier in list order, repeats kept, so a census comparison sees
// both order and duplicates.
std::vector<uint8_t> Ids(const std::vector<csi2_Pnt_List_Item>& items) {
    std::vector<uint8_t> ids;
    for (const csi2_Pnt_List_Item& item : items) {
        ids.push_back(item.header.dataId);
    }
    return ids;
}

// Gathers the offset of each item in order, so a line table can be compared before and after a
// detection.
std::vector<uint32_t> Offsets(const std::vector<csi2_Pnt_List_Item>& items) {
    std::vector<uint32_t> offsets;
    for (const csi2_Pnt_List_Item& item : items) {
        offsets.push_back(item.offset);
    }
    return offsets;
}

// A core looking at frame, collecting its reports.
struct CoreOn {
    // The view is built from the vector's data pointer and size, so the vector must outlive this
    // object. Members are built in declaration order, so reports exists before core takes the
    // callback that appends to it.
    explicit CoreOn(const std::vector<uint8_t>& bytes)
        : frame{bytes.data(), static_cast<uint32_t>(bytes.size())},
          core([this](int, int, const char* text) { reports.push_back(text); }) {}
    DURVcsi2FrameView frame;
    std::vector<std::string> reports;
    DURVcsi2Core core;
};

// A RAW12 frame of 1920-pixel lines: 960 three-byte pairs make a 2880-byte payload, and the 10
// bytes of preamble, header and footer around it give the 2890-byte line distance that the
// geometry test expects. The embedded packets are counted apart from the image lines.
DURVcsi2Synth::Options Raw12(uint32_t height, uint32_t embedded = 0) {
    DURVcsi2Synth::Options o;
    o.dataType = 0x2C;
    o.width = 1920;
    o.height = height;
    o.lineDistance = 2890;
    o.embeddedPackets = embedded;
    return o;
}

// The primary identifier is the one with the most packets. The embedded packets come first, so the
// unique list starts with 0x12. When both counts reach 1080, 0x12 got there first and wins.
TEST(Csi2Census, PicksTheDominantIdentifier) {
    struct Case {
        const char* name;
        uint32_t embedded;
        uint32_t lines;
        std::vector<uint8_t> unique;
        uint8_t primary;
    };
    const Case cases[] = {
        {"embedded packets before the image", 4, 1080, {0x12, 0x2C}, 0x2C},
        {"tie: the first to reach the maximum", 1080, 1080, {0x12, 0x2C}, 0x12},
        {"image lines only", 0, 3, {0x2C}, 0x2C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Census calls run on the whole buffer from offset 0, so the walk also covers the frame
        // header.
        const std::vector<uint8_t> frame = DURVcsi2Synth::Frame(Raw12(c.lines, c.embedded), 0);
        const auto items =
            DURVcsi2Core::find_all_Longpackages(frame.data(), static_cast<uint32_t>(frame.size()));
        EXPECT_EQ(items.size(), c.embedded + c.lines);
        EXPECT_EQ(DURVcsi2Core::get_unique_datatypes(items), c.unique);
        EXPECT_EQ(DURVcsi2Core::find_primary_image_form_pnt_list(items), c.primary);
        // Filtering by 0x2C leaves only the image lines, whatever number of embedded packets came
        // before them.
        EXPECT_EQ(DURVcsi2Core::filter_by_datatype(items, 0x2C).size(), c.lines);
    }
    // An empty list has no dominant identifier and yields 0.
    EXPECT_EQ(DURVcsi2Core::find_primary_image_form_pnt_list({}), 0);
}

TEST(Csi2Census, CollapsesOnlyConsecutiveRepeats) {
    Csi2FrameBuilder f;
    f.Packet(0x2C, 16).Packet(0x12, 16).Packet(0x12, 16).Packet(0x2C, 16);
    const auto items = DURVcsi2Core::find_all_Longpackages(f.bytes.data(), f.size());
    // Only neighbours are merged, so 0x2C shows up again after the two 0x12 packets.
    EXPECT_EQ(DURVcsi2Core::get_unique_datatypes(items), (std::vector<uint8_t>{0x2C, 0x12, 0x2C}));
    // 0x2C counts 2 when first met and 0x12 only reaches 2: the first one keeps the lead.
    EXPECT_EQ(DURVcsi2Core::find_primary_image_form_pnt_list(items), 0x2C);
}

// The top two bits of a CSI-2 data identifier carry the virtual channel: 0x6C and 0x2C differ only
// there. The census keeps them apart, while the line search matches on the type bits.
TEST(Csi2Census, VirtualChannelsAreDistinctIdentifiersButTheSameLineType) {
    Csi2FrameBuilder f;
    f.Packet(0x6C, 30).Packet(0x2C, 30).Packet(0x6C, 30).Packet(0x6C, 30);
    const auto items = DURVcsi2Core::find_all_Longpackages(f.bytes.data(), f.size());
    EXPECT_EQ(DURVcsi2Core::get_unique_datatypes(items), (std::vector<uint8_t>{0x6C, 0x2C, 0x6C}));
    EXPECT_EQ(DURVcsi2Core::find_primary_image_form_pnt_list(items), 0x6C);

    CoreOn on(f.bytes);
    uint16_t pitch = 0;
    // All four packets count as 0x2C lines: three on another channel and one on channel 0.
    EXPECT_EQ(on.core.CSI2CountType(on.frame, 0x2C, pitch), 4u);
    // The first match is the 0x6C packet at offset 64, the first packet after the frame header,
    // not the later 0x2C packet.
    EXPECT_EQ(on.core.CSI2FindType(on.frame, 0x2C), f.bytes.data() + 64);
}

// Frames whose bytes end or go wrong at awkward places: every walk ends inside the buffer
// (ASan checks the reads), lists only real packets and never stalls.
TEST(Csi2PacketWalk, MalformedFrames) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::vector<uint8_t> census; // dataId of every packet found from offset 0
        uint32_t raw12Lines;         // CSI2CountType(0x2C) from offset 64
        long found;                  // CSI2FindType(0x2C) offset, -1 for none
    };
    // Takes the builder by value, so a chain of builder calls on a temporary can give a case's
    // bytes inline.
    const auto frame = [](Csi2FrameBuilder b) { return b.bytes; };
    // 24 payload bytes ending in a preamble, data identifier 0x12 and a word count byte.
    std::vector<uint8_t> lateFakePayload(24, 0xB8);
    // Bytes 0 to 17 are zero and bytes 18 to 21 keep the 0xB8 preamble. Index 22 is the fake
    // identifier 0x12 and index 23 a word-count byte, all inside the payload's last 8 bytes.
    std::fill(lateFakePayload.begin(), lateFakePayload.begin() + 18, 0);
    lateFakePayload[22] = 0x12;
    lateFakePayload[23] = 0x01;
    // From offset 0 even a 10-byte run of 0xB8 yields one packet read as 0xB8. The line count and
    // search start at 64, so they find nothing there.
    const Case cases[] = {
        {"buffer ends inside a packet header",
         frame(Csi2FrameBuilder().Packet(0x2C, 6).Raw({0xB8, 0xB8, 0xB8, 0xB8, 0x2C, 0x06})),
         {0x2C},
         1,
         64},
        {"word count 0 does not stall a walk",
         frame(Csi2FrameBuilder().Packet(0x2C, 0).Packet(0x2C, 12).Packet(0x2C, 0)),
         {0x2C, 0x2C, 0x2C},
         3,
         64},
        {"word count past the end of the buffer",
         frame(Csi2FrameBuilder().Packet(0x2C, 12).Packet(0x2C, 60000, {}, 12)),
         {0x2C, 0x2C},
         2,
         64},
        {"no line where a header fits at the end but no preamble stands",
         frame(Csi2FrameBuilder().Packet(0x12, 12).Raw({1, 2, 3, 4, 0x2C, 0x10, 0, 0})),
         {0x12},
         0,
         -1},
        {"no match at the first position without a preamble",
         frame(Csi2FrameBuilder().Raw({0, 0, 0, 0, 0x2C, 0x10, 0, 0}).Packet(0x2C, 12)),
         {0x2C},
         1,
         72},
        {"preamble bytes inside a payload are jumped over",
         frame(Csi2FrameBuilder()
                   .Packet(0x2C, 24, {1, 2, 0xB8, 0xB8, 0xB8, 0xB8, 0x2C, 0x08, 0, 0})
                   .Packet(0x2C, 24)),
         {0x2C, 0x2C},
         2,
         64},
        // The jump lands 8 bytes before the payload's end: a preamble there is a packet.
        {"preamble bytes in the last 8 payload bytes are taken for a packet",
         frame(Csi2FrameBuilder().Packet(0x2C, 24, lateFakePayload).Packet(0x2C, 24)),
         {0x2C, 0x12, 0x2C},
         2,
         64},
        {"empty frame header only", frame(Csi2FrameBuilder()), {}, 0, -1},
        {"frame shorter than the grabber header", std::vector<uint8_t>(10, 0xB8), {0xB8}, 0, -1},
    };
    // Each case runs the census from offset 0 and the line count and search on a fresh core, so
    // one call's line table cannot reach into another's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = DURVcsi2Core::find_all_Longpackages(
            c.frame.data(), static_cast<uint32_t>(c.frame.size()));
        EXPECT_EQ(Ids(items), c.census);
        CoreOn on(c.frame);
        uint16_t pitch = 0;
        EXPECT_EQ(on.core.CSI2CountType(on.frame, 0x2C, pitch), c.raw12Lines);
        // Counting also fills the line table, one entry per counted line.
        EXPECT_EQ(on.core.lines.size(), c.raw12Lines);
        const uint8_t* found = on.core.CSI2FindType(on.frame, 0x2C);
        EXPECT_EQ(found == nullptr ? -1 : found - c.frame.data(), c.found);
    }
}

// With printDebug on, the count reports one line length per line, 0 for the first since no line
// came before it. Three summary lines follow, 1083 reports in all. The size is 1920 × 1080 =
// 2073600.
TEST(Csi2Geometry, FullHdRaw12Frame) {
    const std::vector<uint8_t> frame = DURVcsi2Synth::Frame(Raw12(1080), 0);
    CoreOn on(frame);
    on.core.printDebug = true;
    const DURVcsi2Detection detection = on.core.Detect(on.frame, 0x2C, 0x00, false);
    ASSERT_TRUE(detection.Detected());
    EXPECT_EQ(detection.streamDataType, 0x2C);
    EXPECT_EQ(detection.decoderDataType, 0x2C);
    EXPECT_EQ(on.core.imageWidth, 1920);
    EXPECT_EQ(on.core.imageDepth, 16);
    EXPECT_EQ(on.core.imageHeight, 1080);
    EXPECT_EQ(on.core.linePitch, 2890);
    ASSERT_EQ(on.core.lines.size(), 1080u);
    for (size_t r = 0; r < on.core.lines.size(); ++r) {
        ASSERT_EQ(on.core.lines[r].offset, 64 + 2890 * r);
    }
    // An off-grid index equal to the number of lines means every line sits on the pipelines' grid.
    EXPECT_EQ(on.core.FirstLineOffGrid(), 1080u);
    // Detection records a positive time for the line count.
    EXPECT_GT(on.core.timeCountType, 0.0f);
    ASSERT_EQ(on.reports.size(), 1083u);
    EXPECT_EQ(on.reports[0], "Line length is: 0");
    EXPECT_EQ(on.reports[1], "Line length is: 2890");
    EXPECT_EQ(on.reports[1080], "Size of the frame is: 2073600");
    EXPECT_EQ(on.reports[1081], "Width of the frame is: 1920");
    EXPECT_EQ(on.reports[1082], "Height of the frame is: 1080");

    // At depth 16 each of the 1920 pixels takes 2 bytes, so a row step is 3840.
    const IplImage model = on.core.ImageModel();
    EXPECT_EQ(model.nChannels, 1);
    EXPECT_EQ(model.widthStep, 3840);
    EXPECT_EQ(std::string(model.channelSeq, 4), std::string("GRAY", 4));
}

// Width comes from the word count by type. 0x2C's 2882 bytes hold 960 whole 3-byte pairs, which is
// 1920 pixels, and the 2 spare bytes are dropped. 0x2B's 2401 bytes hold 480 whole 5-byte groups,
// 1920 pixels. limitDepthTo8 forces depth 8 whatever the type's depth.
TEST(Csi2Geometry, RulesPerDataType) {
    struct Case {
        uint8_t type;
        uint16_t wordCount;
        int32_t width;
        int32_t depth;
        const char* colour;
    };
    const Case cases[] = {
        {0x1E, 3840, 1920, 8, "YUV"},   {0xFE, 3841, 1920, 8, "YUV"},
        {0x1F, 4800, 1920, 16, "YUV"},  {0x24, 5760, 1920, 8, "BGR"},
        {0x27, 5760, 1920, 16, "GRAY"}, {0x2A, 1920, 1920, 8, "GRAY"},
        {0x2B, 2401, 1920, 16, "GRAY"}, {0x2C, 2882, 1920, 16, "GRAY"},
        {0x2E, 3840, 1920, 16, "GRAY"}, {0x2F, 4800, 1920, 16, "GRAY"},
    };
    for (const Case& c : cases) {
        for (bool limit : {false, true}) {
            SCOPED_TRACE(std::to_string(c.type) + (limit ? " limited to 8 bits" : ""));
            DURVcsi2Core core;
            core.limitDepthTo8 = limit;
            ASSERT_TRUE(core.SetGeometry(c.type, c.wordCount));
            EXPECT_EQ(core.imageWidth, c.width);
            EXPECT_EQ(core.imageDepth, limit ? 8 : c.depth);
            uint32_t code = 0;
            // The expected colour code is the name's first four characters read as a 32-bit
            // integer in memory order, with NUL padding for the three-letter names.
            std::memcpy(&code, std::string(c.colour).append(4, '\0').data(), 4);
            EXPECT_EQ(core.colourCode, code);
        }
    }
}

// A type without geometry keeps width and depth but zeroes the colour code. The report gives the
// type in decimal, 18 for 0x12.
TEST(Csi2Geometry, TypeOutsideTheTableIsRefused) {
    std::vector<std::string> reports;
    DURVcsi2Core core([&](int, int, const char* text) { reports.push_back(text); });
    core.imageWidth = 640;
    core.imageDepth = 16;
    core.colourCode = 0x59;
    EXPECT_FALSE(core.SetGeometry(0x12, 2880));
    EXPECT_EQ(core.imageWidth, 640);
    EXPECT_EQ(core.imageDepth, 16);
    EXPECT_EQ(core.colourCode, 0u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Data type 18 has no image geometry: frame refused");
}

// With one line there is no second offset to measure a pitch from, so the pitch stays 0. A RAW8
// width equals the word count, 100.
TEST(Csi2Geometry, SingleLineFrame) {
    Csi2FrameBuilder f;
    f.Packet(0x2A, 100);
    CoreOn on(f.bytes);
    ASSERT_TRUE(on.core.Detect(on.frame, 0x2A, 0x2A, false).Detected());
    EXPECT_EQ(on.core.imageHeight, 1);
    EXPECT_EQ(on.core.linePitch, 0);
    EXPECT_EQ(on.core.imageWidth, 100);
}

// Detection of frames built by hand: which types it resolves, which lines it finds, what it
// refuses (with the report) and that a refusal keeps the previous line table.
TEST(Csi2Detect, ResolvesTypesOrSaysWhyItRefuses) {
    // Each 30-byte packet takes 40 bytes with its preamble, header and footer. The 0x12 packet at
    // 64 pushes the RAW12 lines to 104, 144 and 184.
    const std::vector<uint8_t> raw12 = Csi2FrameBuilder()
                                           .Packet(0x12, 30)
                                           .Packet(0x2C, 30)
                                           .Packet(0x2C, 30)
                                           .Packet(0x2C, 30)
                                           .bytes;
    // The middle packet's builder arguments move the third line to 148 rather than 144, off the
    // 40-byte spacing.
    const std::vector<uint8_t> uneven =
        Csi2FrameBuilder().Packet(0x2C, 30).Packet(0x2C, 30, {}, -1, 6).Packet(0x2C, 30).bytes;
    const std::vector<uint8_t> even =
        Csi2FrameBuilder().Packet(0x2A, 30).Packet(0x2A, 30).Packet(0x2A, 30).bytes;
    const std::vector<uint8_t> oneLine = Csi2FrameBuilder().Packet(0x2A, 30).bytes;
    const std::vector<uint8_t> embedded =
        Csi2FrameBuilder().Packet(0x12, 30).Packet(0x12, 30).Packet(0x2C, 30).bytes;
    struct Case {
        const char* name;
        const std::vector<uint8_t>& frame;
        uint8_t streamType, decoderType;
        bool overwrite;
        const char* refusal; // empty: detected
        uint8_t stream, decoder;
        std::vector<uint32_t> lines; // offsets of the image lines
        size_t offGrid;              // first line off the pipelines' grid (lines.size(): none)
    };
    const Case cases[] = {
        {"AUTO picks RAW12 behind embedded data",
         raw12,
         0x00,
         0x1E,
         false,
         "",
         0x2C,
         0x2C,
         {104, 144, 184},
         0},
        {"fixed RAW12 decoded as overwritten",
         raw12,
         0x2C,
         0x2E,
         true,
         "",
         0x2C,
         0x2E,
         {104, 144, 184},
         0},
        {"overwrite with AUTO decodes as the stream type",
         raw12,
         0x00,
         0x00,
         true,
         "",
         0x2C,
         0x2C,
         {104, 144, 184},
         0},
        {"lines off the even spacing",
         uneven,
         0x2C,
         0x00,
         false,
         "",
         0x2C,
         0x2C,
         {64, 104, 148},
         1},
        {"evenly spaced lines from the first packet position",
         even,
         0x2A,
         0x00,
         false,
         "",
         0x2A,
         0x2A,
         {64, 104, 144},
         3},
        {"AUTO with a single line",
         oneLine,
         0x00,
         0x00,
         false,
         "AUTO found only 1 Line or less skipp frame",
         0x00,
         0x00,
         {},
         0},
        {"fixed type missing",
         oneLine,
         0x2C,
         0x00,
         false,
         "Target CSI2 type not found try next Frame",
         0x2C,
         0x2C,
         {},
         0},
        {"AUTO picks a type without geometry",
         embedded,
         0x00,
         0x00,
         false,
         "Data type 18 has no image geometry",
         0x12,
         0x12,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreOn on(c.frame);
        // Seeds the line table with one entry at offset 7, so a refusal can be seen to leave the
        // table as it was.
        on.core.lines = {{7, {}}};
        const DURVcsi2Detection detection =
            on.core.Detect(on.frame, c.streamType, c.decoderType, c.overwrite);
        EXPECT_EQ(detection.refusal, c.refusal);
        EXPECT_EQ(detection.streamDataType, c.stream);
        EXPECT_EQ(detection.decoderDataType, c.decoder);
        const std::vector<uint32_t> offsets = Offsets(on.core.lines);
        if (detection.Detected()) {
            EXPECT_EQ(offsets, c.lines);
            EXPECT_EQ(on.core.FirstLineOffGrid(), c.offGrid);
            // printDebug is not set here, so a successful detection reports nothing.
            EXPECT_TRUE(on.reports.empty()) << on.reports.front();
        } else {
            EXPECT_EQ(offsets, std::vector<uint32_t>{7});
            ASSERT_FALSE(on.reports.empty());
            // The first report must start with the refusal text; it may carry more after it, such
            // as the geometry report's ": frame refused".
            EXPECT_EQ(on.reports.front().rfind(c.refusal, 0), 0u) << on.reports.front();
        }
    }
}

// A detection is refused only when its image, rows packed as its type packs them, needs more
// than twice the frame's bytes: short lines hidden in an embedded-data packet taken at the
// width of a long line. A refused frame leaves the previous geometry and line table. Lines
// shorter or longer than the first are taken.
TEST(Csi2Detect, RefusesAnImageOfMoreThanTwiceTheFramesBytes) {
    // The same rule as the census test's lambda: a builder chain gives a case's bytes inline.
    const auto frame = [](Csi2FrameBuilder b) { return b.bytes; };
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        uint8_t type;
        const char* refusal; // empty: detected
        int32_t width, height;
    };
    // In the 0x2A cases three lines of 220 bytes need 660 bytes, exactly twice a 330-byte frame,
    // and are taken. At 221 they need 663, more than twice 331, and are refused. A RAW12 line of
    // 29 bytes still holds the first line's 20 pixels' worth of groups, so the width stays 20.
    const Case cases[] = {
        {"500 RAW12 lines of 3 bytes in embedded data", Csi2HiddenLinesFrame(0x2C, 500, 65535),
         0x2C,
         "Detected image of 501 lines of 65535 bytes is larger than twice the frame's 72119 "
         "bytes: frame refused",
         0, 0},
        {"3000 of them", Csi2HiddenLinesFrame(0x2C, 3000, 65535), 0x2C,
         "Detected image of 3001 lines of 65535 bytes is larger than twice the frame's 104619 "
         "bytes: frame refused",
         0, 0},
        {"an image of twice the frame's bytes", Csi2HiddenLinesFrame(0x2A, 2, 220), 0x2A, "", 220,
         3},
        {"one byte more", Csi2HiddenLinesFrame(0x2A, 2, 221), 0x2A,
         "Detected image of 3 lines of 221 bytes is larger than twice the frame's 331 bytes: "
         "frame refused",
         0, 0},
        {"a later line shorter than the first",
         frame(Csi2FrameBuilder().Packet(0x2A, 30).Packet(0x2A, 30).Packet(0x2A, 29)), 0x2A, "", 30,
         3},
        {"a RAW12 line one byte short of its last pixel pair",
         frame(Csi2FrameBuilder().Packet(0x2C, 30).Packet(0x2C, 29)), 0x2C, "", 20, 2},
        {"bytes beyond the last whole group are not needed",
         frame(Csi2FrameBuilder().Packet(0x2B, 2401).Packet(0x2B, 2400)), 0x2B, "", 1920, 2},
        {"later lines longer than the first",
         frame(Csi2FrameBuilder().Packet(0x2A, 30).Packet(0x2A, 40)), 0x2A, "", 30, 2},
    };
    // A regular three-line RAW12 frame is detected first, so that after a refusal the core must
    // still show its 2890 pitch, 1920 width, height 3 and depth 16.
    const std::vector<uint8_t> regular = DURVcsi2Synth::Frame(Raw12(3), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreOn on(c.frame);
        ASSERT_TRUE(
            on.core
                .Detect({regular.data(), static_cast<uint32_t>(regular.size())}, 0x2C, 0x00, false)
                .Detected());
        const std::vector<uint32_t> regularLines = Offsets(on.core.lines);
        const DURVcsi2Detection detection = on.core.Detect(on.frame, c.type, 0x00, false);
        EXPECT_EQ(detection.refusal, c.refusal);
        if (detection.Detected()) {
            EXPECT_EQ(on.core.imageWidth, c.width);
            EXPECT_EQ(on.core.imageHeight, c.height);
            continue;
        }
        ASSERT_FALSE(on.reports.empty());
        // The refusal is the last report the core gave for this frame.
        EXPECT_EQ(on.reports.back(), c.refusal);
        EXPECT_EQ(Offsets(on.core.lines), regularLines);
        EXPECT_EQ(on.core.linePitch, 2890);
        EXPECT_EQ(on.core.imageWidth, 1920);
        EXPECT_EQ(on.core.imageHeight, 3);
        EXPECT_EQ(on.core.imageDepth, 16);
        EXPECT_EQ(on.core.ImageModel().nChannels, 1);
    }
}

// Pixel bytes at the end of a line that read as a short line's header are one more row, read
// from behind that header; the frame is decoded, and its own lines are the other rows.
TEST(Csi2Detect, PixelBytesThatReadAsAHeaderGiveOneMoreRow) {
    struct Case {
        const char* name;
        uint8_t type;
        uint16_t wordCount;
        int32_t width;
        uint32_t sampleBytes; // packed bytes per output sample: 2 for RAW16's 16-bit samples
    };
    const Case cases[] = {
        {"RAW8 640 wide", 0x2A, 640, 640, 1},
        {"RAW16 320 wide", 0x2E, 640, 320, 2},
        {"RGB888 639 wide", 0x24, 1917, 639, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame holds eight real lines. The decoded image has nine rows, because the hidden
        // header gives a fifth row.
        const std::vector<uint8_t> frame = Csi2TailedLinesFrame(c.type, c.wordCount);
        const Csi2DecodedImage image = Csi2CoreDecode(frame, c.type, 0x00);
        ASSERT_TRUE(image.ok) << (image.reports.empty() ? "" : image.reports.back());
        EXPECT_EQ(image.model.width, c.width);
        ASSERT_EQ(image.model.height, 9);
        for (uint32_t line = 0; line < 8; ++line) {
            // Each line is a preamble, a header, its payload and a 2-byte footer.
            const uint8_t* const payload = frame.data() + 64 + line * (c.wordCount + 10u) + 8;
            const uint32_t row = line < 4 ? line : line + 1;
            // Samples per line are the word count over the sample size: 640 for RAW8, 320 for
            // RAW16, and 1917 single bytes for RGB888.
            for (uint32_t i = 0; i < c.wordCount / c.sampleBytes; ++i) {
                const uint8_t* const q = payload + i * c.sampleBytes;
                // A RAW16 sample takes the first byte as its high byte, so bytes 0x12 0x34 give
                // 0x1234.
                const uint32_t sample = c.sampleBytes == 1 ? q[0] : uint32_t{q[0]} << 8 | q[1];
                ASSERT_EQ(image.Sample(row, i), sample) << "line " << line << " sample " << i;
            }
        }
    }
}

} // namespace

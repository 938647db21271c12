// The decoder core: frame detection (packet searches, census, geometry, line table) and the
// hand-written unpack routines of the CSI-2 decoder, usable without the component around it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "csi2_frame_format.h"
#include "durv_ipl_image.h"
#include "durv_severity.h"

// The bytes of one frame that may be read: size bytes from data (the element's buffer size).
struct DURVcsi2FrameView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The pixel area of one output image: row r starts at pixels + r x lineStep (the image's
// widthStep); size bytes in all (its imageSize).
struct DURVcsi2ImageView {
    uint8_t* pixels = nullptr;
    uint32_t lineStep = 0;
    int64_t size = 0;
};

// Outcome of a detection frame: the data types it resolved, or why it was refused.
struct DURVcsi2Detection {
    std::string refusal;                    // the refusal as reported; empty when detected
    uint8_t streamDataType = CSI2_DT_AUTO;  // type of the image lines in the stream
    uint8_t decoderDataType = CSI2_DT_AUTO; // type that selects geometry and unpacking

    bool Detected() const { return refusal.empty(); }
};

// Holds what the decoder learns from a detection frame (line table, pitch, geometry) and turns
// the payloads of later frames into pixels. The decoder component owns one; the component, the
// tests and the benchmarks all detect with Detect and unpack with Unpack. Every search and
// routine reads only the bytes of the frame view it is given; a frame that does not hold the
// detection frame's lines is refused with a report. Reentrant: one thread at a time.
class DURVcsi2Core {
public:
    // Receives the core's messages: severity (a DURVSeverity), level, text.
    // An empty sink drops them.
    using ReportSink = std::function<void(int severity, int level, const char* text)>;

    // A frame routine: the current frame and the output image. Returns false, after a report,
    // when it refused the frame.
    using Routine = bool (DURVcsi2Core::*)(DURVcsi2FrameView frame, DURVcsi2ImageView image);

    explicit DURVcsi2Core(ReportSink sink = {});

    // --- Settings ---
    int32_t bitShift = 0;                               // bit shift s, 0 to 12
    bool printDebug = false;                            // report lines and geometry while detecting
    bool limitDepthTo8 = false;                         // 8-bit output for every type
    uint32_t firstPacketOffset = csi2FirstPacketOffset; // where line searches start

    // --- What the last successful detection found; the line table of every later frame ---
    std::vector<csi2_Pnt_List_Item> lines; // image lines of the detection frame, buffer order
    uint16_t linePitch = 0;                // distance between the last two lines counted
    int32_t imageWidth = 0;                // pixels per line
    int32_t imageHeight = 0;               // lines counted at detection
    int32_t imageDepth = 0;                // 8 or 16 bits per channel
    uint32_t colourCode = 0;               // "YUV", "BGR" or "GRAY", first character low byte
    float timeCountType = 0.0f;            // seconds spent in CSI2CountType

    // --- Detection ---

    // Detects the format of a frame. streamType is the configured stream data type (AUTO: the
    // most frequent data identifier of the frame, from offset 0), decoderType the type to
    // decode as when overwrite is set (AUTO: the stream type). The first line of the stream
    // type (from firstPacketOffset) gives width, depth and colour code, the count of its lines
    // the height, the line table and the pitch; with printDebug the census pick, the pitches
    // and the size are reported. On success the core holds that geometry and line table. A
    // refused frame (AUTO with fewer than 2 lines, no line of the type, a type without
    // geometry, an image whose packed rows need more than twice the frame's bytes) is
    // reported, leaves the previous geometry and line table, and the detection says why.
    DURVcsi2Detection Detect(DURVcsi2FrameView frame, uint8_t streamType, uint8_t decoderType,
                             bool overwrite);

    // The output image model of the current geometry (data order 0, alignment 8).
    IplImage ImageModel() const;

    // Index of the first line of the table that does not start at firstPacketOffset + r x
    // linePitch, where the Halide pipelines read line r; lines.size() when every line does.
    size_t FirstLineOffGrid() const;

    // --- Frame analysis steps ---

    // Every long packet of the size bytes at data, from offset 0, in buffer order.
    static std::vector<csi2_Pnt_List_Item> find_all_Longpackages(const uint8_t* data,
                                                                 uint32_t size);
    // The whole dataId byte of every item, consecutive repeats collapsed (no sorting).
    static std::vector<uint8_t> get_unique_datatypes(std::vector<csi2_Pnt_List_Item> items);
    // The items whose whole dataId byte equals dataId.
    static std::vector<csi2_Pnt_List_Item> filter_by_datatype(std::vector<csi2_Pnt_List_Item> items,
                                                              uint8_t dataId);
    // The most frequent whole dataId byte (the first to reach the maximum wins); 0 when empty.
    static uint8_t find_primary_image_form_pnt_list(std::vector<csi2_Pnt_List_Item> items);

    // First packet at or after firstPacketOffset whose data type (dataId bits 5-0) is type and
    // whose header lies inside the frame; null when there is none.
    const uint8_t* CSI2FindType(DURVcsi2FrameView frame, uint8_t type) const;

    // Counts the image lines of type from firstPacketOffset, fills lines, sets pitch to the
    // distance between the last two lines (modulo 65536) and adds the time to timeCountType.
    uint32_t CSI2CountType(DURVcsi2FrameView frame, uint8_t type, uint16_t& pitch);

    // Width, depth and colour code for a line of wordCount bytes of decoderDataType, then the
    // depth limit. A type outside the geometry table leaves width and depth, clears colourCode
    // and returns false after a report.
    bool SetGeometry(uint8_t decoderDataType, uint16_t wordCount);

    // --- Unpacking ---

    // The routine for decoderDataType (depth limit as in limitDepthTo8); null for a type
    // without one.
    static Routine DispatchRoutine(uint8_t decoderDataType, bool limitDepthTo8);

    // Runs the routine of decoderDataType on the frame into the image. False after a report
    // when the type has no routine or the frame is refused.
    //
    // Every routine first checks the whole frame and writes nothing when a check fails: each
    // line of `lines` must hold its payload inside the frame, each row must fit the image's
    // line step and the last row must end inside the image, bitShift must be 0 to 12 and a
    // 16-bit image must start at an even address. An empty `lines` or an imageWidth of 0
    // writes nothing and succeeds.
    bool Unpack(uint8_t decoderDataType, DURVcsi2FrameView frame, DURVcsi2ImageView image);

    // The checks of Unpack that need no output image, for an image whose rows are lineStep
    // bytes apart: the bit shift, and every line of `lines` holding the payload that the routine
    // of decoderDataType reads inside the frame. False after the same report as Unpack. Lets a
    // caller refuse a frame before it makes or takes an output image.
    bool FrameHoldsLines(uint8_t decoderDataType, DURVcsi2FrameView frame, uint32_t lineStep) const;

    // The routines, one for each of csi2_data_types.def. Row r of the output starts at r x
    // lineStep (16-bit outputs: lineStep rounded down to even); bytes behind a row's pixels are
    // left untouched.
#define DURV_CSI2_ROW_ROUTINE(routine, type, Out)                                                  \
    bool routine(DURVcsi2FrameView frame, DURVcsi2ImageView image);
#define DURV_CSI2_COPY_ROUTINE(routine, type)                                                      \
    bool routine(DURVcsi2FrameView frame, DURVcsi2ImageView image);
#include "csi2_data_types.def"

private:
    // Layout of one packed group and of what it becomes.
    struct GroupFormat {
        uint32_t groupBytes;   // packed input bytes
        uint32_t groupPixels;  // pixels
        uint32_t groupSamples; // output samples (pixels x channels)
        uint32_t sampleBytes;  // bytes per output sample, 1 or 2
    };
    template <typename Out> using RowKernel = void (*)(const uint8_t*, Out*, size_t, unsigned);

    // What a detection changes; put back when a detection is refused after the line count.
    struct Found {
        std::vector<csi2_Pnt_List_Item> lines;
        uint16_t linePitch;
        int32_t imageWidth;
        int32_t imageHeight;
        int32_t imageDepth;
        uint32_t colourCode;
    };

    void Report(int severity, const char* text) const;
    // Why the detected image, its rows packed as decoderDataType packs them, cannot come from a
    // frame of frameBytes bytes (it needs more than twice as many); empty when it can.
    std::string Oversized(uint8_t decoderDataType, uint32_t frameBytes) const;
    void Restore(Found previous);
    DURVcsi2Detection Refuse(DURVcsi2Detection detection, const std::string& why) const;
    bool CopyLines(const char* routine, DURVcsi2FrameView frame, DURVcsi2ImageView image);
    uint64_t CopyBytes(size_t line, uint32_t lineStep) const;
    // The layout of a routine's groups: of dataType, into samples of sampleBytes bytes.
    static GroupFormat FormatOf(uint8_t dataType, uint32_t sampleBytes);
    // Groups of a row: enough to cover imageWidth.
    uint64_t Groups(const GroupFormat& format) const;
    // The checks of a routine (format null: a copy) before it writes anything, each false after
    // a report: of the frame, with rows lineStep bytes apart; of the output image; both.
    bool CheckLines(const char* routine, const GroupFormat* format, DURVcsi2FrameView frame,
                    uint32_t lineStep) const;
    bool CheckImage(const char* routine, const GroupFormat* format, DURVcsi2ImageView image) const;
    bool CheckFrame(const char* routine, const GroupFormat* format, DURVcsi2FrameView frame,
                    DURVcsi2ImageView image) const;
    // Converts the lines of the frame, groups of dataType, with the row kernel.
    template <typename Out>
    bool ConvertLines(const char* routine, uint8_t dataType, RowKernel<Out> kernel,
                      DURVcsi2FrameView frame, DURVcsi2ImageView image);

    ReportSink report;
};

// The decoder core: frame analysis state, packet searches, geometry and the hand-written unpack
// routines of the CSI-2 decoder, usable without the component around it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "csi2_frame_format.h"
#include "durv_ipl_image.h"
#include "durv_severity.h"

// Holds what the decoder learns from a detection frame (line table, pitch, geometry) and turns
// the payloads of the current frame into pixels. The decoder component owns one and keeps its
// member names; the data members are public so that the component reads and sets them as its
// own. Every search and routine reads only the inputBufferSize bytes at the input pointer it is
// given; a frame that does not hold the detection frame's lines is refused with a report.
// Thread-bound: one thread at a time per object.
class DURVcsi2Core {
public:
    // Receives the core's messages: severity (a DURVSeverity), level, text.
    // An empty sink drops them.
    using ReportSink = std::function<void(int severity, int level, const char* text)>;

    // A frame routine: input is the start of the current frame, output the first pixel of the
    // output image. Returns false, after a report, when it refused the frame.
    using Routine = bool (DURVcsi2Core::*)(const uint8_t* input, uint8_t* output);

    explicit DURVcsi2Core(ReportSink sink = {});

    // --- State (names as the decoder component uses them) ---
    std::vector<csi2_Pnt_List_Item> lines; // image lines of the detection frame, buffer order
    uint16_t linePitch = 0;                // distance between the last two lines counted
    int32_t imageWidth = 0;                // pixels per line
    int32_t imageHeight = 0;               // lines counted at detection
    int32_t imageDepth = 0;                // 8 or 16 bits per channel
    uint32_t colourCode = 0;               // "YUV", "BGR" or "GRAY", first character low byte
    uint32_t outputLineStep = 0;           // widthStep of the current output image
    int64_t outputImageSize = 0;           // bytes of the current output image's pixel area
    int32_t bitShift = 0;                  // bit shift s, 0 to 12
    const uint8_t* inputData = nullptr;    // current frame
    uint32_t inputBufferSize = 0;          // bytes of the current frame that may be read
    uint32_t firstPacketOffset = csi2FirstPacketOffset; // where line searches start
    bool printDebug = false;
    bool limitDepthTo8 = false;
    float timeCountType = 0.0f; // seconds spent in CSI2CountType

    // --- Frame analysis ---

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
    // whose header lies inside the inputBufferSize bytes at input; null when there is none.
    const uint8_t* CSI2FindType(const uint8_t* input, uint8_t type) const;

    // Counts the image lines of type from firstPacketOffset, fills lines, sets pitch to the
    // distance between the last two lines (modulo 65536) and adds the time to timeCountType.
    uint32_t CSI2CountType(const uint8_t* input, uint8_t type, uint16_t& pitch);

    // Width, depth and colour code for a line of wordCount bytes of decoderDataType, then the
    // depth limit. A type outside the geometry table leaves width and depth, clears colourCode
    // and returns false after a report: such a frame must be refused before any allocation.
    bool SetGeometry(uint8_t decoderDataType, uint16_t wordCount);

    // Detection on inputData: geometry from the first line's word count, then the line count
    // of streamDataType (imageHeight, lines, linePitch) and, with printDebug, the size messages.
    // False after a report when the frame must be refused.
    bool DetectGeometry(uint8_t streamDataType, uint8_t decoderDataType, uint16_t wordCount);

    // The output image model of the current geometry (data order 0, alignment 8).
    IplImage ImageModel() const;

    // --- Unpacking ---

    // The routine for decoderDataType (depth limit as in limitDepthTo8); null for a type
    // without one.
    static Routine DispatchRoutine(uint8_t decoderDataType, bool limitDepthTo8);

    // Runs the routine of decoderDataType on input and output. False after a report when the
    // type has no routine or the frame is refused.
    //
    // Every routine first checks the whole frame and writes nothing when a check fails: each
    // line of `lines` must hold its payload inside the inputBufferSize bytes at input, each row
    // must fit outputLineStep and the last row must end inside outputImageSize bytes of output
    // (so both must describe the current output image), bitShift must be 0 to 12 and a 16-bit
    // output must start at an even address. An empty `lines` or an imageWidth of 0 writes
    // nothing and succeeds.
    bool Unpack(uint8_t decoderDataType, const uint8_t* input, uint8_t* output);

    // The routines. Row r of the output starts at output + r x outputLineStep (16-bit outputs:
    // outputLineStep rounded down to even); bytes behind a row's pixels are left untouched.
    bool RGB888_8bit(const uint8_t* input, uint8_t* output);
    bool RAW8_8bit(const uint8_t* input, uint8_t* output);
    bool RAW10_8bit(const uint8_t* input, uint8_t* output);
    bool RAW10_16bit(const uint8_t* input, uint8_t* output);
    bool RAW12_8bit(const uint8_t* input, uint8_t* output);
    bool RAW12_16bit(const uint8_t* input, uint8_t* output);
    bool RAW16_8bit(const uint8_t* input, uint8_t* output);
    bool RAW16_16bit(const uint8_t* input, uint8_t* output);
    bool RAW20_8bit(const uint8_t* input, uint8_t* output);
    bool RAW20_16bit(const uint8_t* input, uint8_t* output);
    bool RAW24_8bit(const uint8_t* input, uint8_t* output);
    bool RAW24_16bit(const uint8_t* input, uint8_t* output);
    bool YUV422_1E_8bit(const uint8_t* input, uint8_t* output);
    bool YUV422_1E_8bit_Y_U_swapped(const uint8_t* input, uint8_t* output);
    bool YUV422_1F_8bit(const uint8_t* input, uint8_t* output);
    bool YUV422_1F_16bit(const uint8_t* input, uint8_t* output);

private:
    // Layout of one packed group and of what it becomes.
    struct GroupFormat {
        uint32_t groupBytes;   // packed input bytes
        uint32_t groupPixels;  // pixels
        uint32_t groupSamples; // output samples (pixels x channels)
        uint32_t sampleBytes;  // bytes per output sample, 1 or 2
    };
    template <typename Out> using RowKernel = void (*)(const uint8_t*, Out*, size_t, unsigned);

    void Report(int severity, const char* text) const;
    bool CopyLines(const char* routine, const uint8_t* input, uint8_t* output);
    uint64_t CopyBytes(size_t line) const;
    bool CheckFrame(const char* routine, const GroupFormat* format, const uint8_t* input,
                    uint8_t* output) const;
    template <typename Out>
    bool ConvertLines(const char* routine, const GroupFormat& format, RowKernel<Out> kernel,
                      const uint8_t* input, uint8_t* output);

    ReportSink report;
};

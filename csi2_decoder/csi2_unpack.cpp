// Unpack routines of the decoder core: checks a frame against the line table, then converts
// every line's payload into one output row with the row kernels.
#include <algorithm>
#include <string>

#include "csi2_data_types.h"
#include "csi2_decoder_core.h"
#include "csi2_unpack_rows.h"

namespace {

constexpr int32_t kMaxBitShift = 12;
// The payload starts right behind the 8-byte packet header.
constexpr size_t kPayloadOffset = sizeof(CSI2HEADER_t);

// Builds messages of the form "routine: what: frame refused".
std::string Refusal(const char* routine, const std::string& what) {
    return std::string(routine) + ": " + what + ": frame refused";
}

} // namespace

// A copy moves min(word count, line step) bytes: a word count of 4000 into a line step of 3840
// copies 3840 bytes, while a shorter line leaves the rest of its row untouched.
uint64_t DURVcsi2Core::CopyBytes(size_t r, uint32_t lineStep) const {
    return std::min<uint32_t>(lines[r].header.wordCount, lineStep);
}

// groupSamples counts every channel of a group: 2 pixels of a 3-channel type give 6 samples.
DURVcsi2Core::GroupFormat DURVcsi2Core::FormatOf(uint8_t dataType, uint32_t sampleBytes) {
    // Every routine reads a data type of the list.
    const DURVcsi2DataType& type = *DURVcsi2DataTypes::Find(dataType);
    return {type.groupBytes, type.groupPixels, type.groupPixels * type.channels, sampleBytes};
}

// Rounds up, so the last group can reach past the width: width 2001 at 2 pixels per group gives
// 1001 groups, covering 2002 pixels.
uint64_t DURVcsi2Core::Groups(const GroupFormat& format) const {
    return (uint64_t{static_cast<uint32_t>(imageWidth)} + format.groupPixels - 1) /
           format.groupPixels;
}

bool DURVcsi2Core::CheckLines(const char* routine, const GroupFormat* format,
                              DURVcsi2FrameView frame, uint32_t lineStep) const {
    // A copy routine (no format) reads min(word count, line step) bytes of a line; a conversion
    // reads a whole number of groups covering imageWidth.
    if (bitShift < 0 || bitShift > kMaxBitShift) {
        Report(
            DURVSeverity::Warning,
            Refusal(routine, "bit shift " + std::to_string(bitShift) + " outside 0 to 12").c_str());
        return false;
    }
    // A null frame is refused with the same message as a missing output image.
    if (frame.data == nullptr) {
        Report(DURVSeverity::Warning, Refusal(routine, "no input or no output image").c_str());
        return false;
    }
    // For a conversion every line needs the same bytes; for a copy the bytes depend on each line's
    // word count.
    for (size_t r = 0; r < lines.size(); ++r) {
        const uint64_t lineBytes =
            format == nullptr ? CopyBytes(r, lineStep) : Groups(*format) * format->groupBytes;
        // Summed in 64 bits so a large offset cannot wrap: a line at 64 with 3000 payload bytes
        // ends at 64 + 8 + 3000 = 3072, which the frame must reach.
        const uint64_t lineEnd = uint64_t{lines[r].offset} + kPayloadOffset + lineBytes;
        if (lineEnd > frame.size) {
            Report(DURVSeverity::Warning,
                   Refusal(routine, "line " + std::to_string(r) + " at offset " +
                                        std::to_string(lines[r].offset) + " needs " +
                                        std::to_string(lineBytes) +
                                        " payload bytes, the frame ends at " +
                                        std::to_string(frame.size))
                       .c_str());
            return false;
        }
    }
    return true;
}

bool DURVcsi2Core::CheckImage(const char* routine, const GroupFormat* format,
                              DURVcsi2ImageView image) const {
    // A copy routine writes the bytes it reads; a conversion writes whole groups.
    const uint32_t sampleBytes = format == nullptr ? 1 : format->sampleBytes;
    // 16-bit rows sit at the line step rounded down to even, so each row start stays aligned: a
    // line step of 7681 becomes 7680.
    const uint64_t step = sampleBytes == 2 ? image.lineStep & ~1u : image.lineStep;
    if (image.pixels == nullptr) {
        Report(DURVSeverity::Warning, Refusal(routine, "no input or no output image").c_str());
        return false;
    }
    if (sampleBytes == 2 && reinterpret_cast<uintptr_t>(image.pixels) % alignof(uint16_t) != 0) {
        Report(DURVSeverity::Warning,
               Refusal(routine, "16-bit output image at an odd address").c_str());
        return false;
    }
    for (size_t r = 0; r < lines.size(); ++r) {
        const uint64_t rowBytes = format == nullptr
                                      ? CopyBytes(r, image.lineStep)
                                      : Groups(*format) * format->groupSamples * sampleBytes;
        if (rowBytes > step) {
            Report(DURVSeverity::Warning,
                   Refusal(routine, "row of " + std::to_string(rowBytes) +
                                        " bytes does not fit the output line step of " +
                                        std::to_string(step) + " bytes")
                       .c_str());
            return false;
        }
        // Row r must end inside the image at r x step + row bytes; a negative image size refuses
        // every row.
        const uint64_t rowEnd = r * step + rowBytes;
        if (image.size < 0 || rowEnd > static_cast<uint64_t>(image.size)) {
            Report(DURVSeverity::Warning,
                   Refusal(routine, "row " + std::to_string(r) + " ends at byte " +
                                        std::to_string(rowEnd) + " of an output image of " +
                                        std::to_string(image.size) + " bytes")
                       .c_str());
            return false;
        }
    }
    return true;
}

bool DURVcsi2Core::CheckFrame(const char* routine, const GroupFormat* format,
                              DURVcsi2FrameView frame, DURVcsi2ImageView image) const {
    // The image is checked only when the frame passes, so a single failure is reported.
    return CheckLines(routine, format, frame, image.lineStep) && CheckImage(routine, format, image);
}

template <typename Out>
bool DURVcsi2Core::ConvertLines(const char* routine, uint8_t dataType, RowKernel<Out> kernel,
                                DURVcsi2FrameView frame, DURVcsi2ImageView image) {
    // An empty table or no width succeeds before any check, so a null frame or image is accepted
    // in that case.
    if (lines.empty() || imageWidth <= 0) {
        return true;
    }
    const GroupFormat format = FormatOf(dataType, sizeof(Out));
    if (!CheckFrame(routine, &format, frame, image)) {
        return false;
    }
    // This is the same rounded-up group count as Groups, which the checks used.
    const size_t groups =
        (static_cast<size_t>(imageWidth) + format.groupPixels - 1) / format.groupPixels;
    // Rounded as in CheckImage, so the rows written are the rows that were checked.
    const size_t step = sizeof(Out) == 2 ? image.lineStep & ~size_t{1} : image.lineStep;
    // bitShift has passed the 0-to-12 check here, so the cast cannot wrap.
    const unsigned shift = static_cast<unsigned>(bitShift);
    for (size_t r = 0; r < lines.size(); ++r) {
        const uint8_t* src = frame.data + lines[r].offset + kPayloadOffset;
        // Row starts are aligned for Out: the pixels are, and step is a multiple of sizeof(Out).
        Out* dst = reinterpret_cast<Out*>(image.pixels + r * step);
        kernel(src, dst, groups, shift);
    }
    return true;
}

bool DURVcsi2Core::CopyLines(const char* routine, DURVcsi2FrameView frame,
                             DURVcsi2ImageView image) {
    // Copy rows start at the unrounded line step, matching CheckImage for one-byte samples.
    if (lines.empty() || imageWidth <= 0) {
        return true;
    }
    if (!CheckFrame(routine, nullptr, frame, image)) {
        return false;
    }
    for (size_t r = 0; r < lines.size(); ++r) {
        DURVcsi2Rows::Copy(frame.data + lines[r].offset + kPayloadOffset,
                           image.pixels + r * image.lineStep, CopyBytes(r, image.lineStep));
    }
    return true;
}

// Each routine passes its own name as text for reports, and passes the row kernel of the same name
// in DURVcsi2Rows.
#define DURV_CSI2_ROW_ROUTINE(routine, type, Out)                                                  \
    bool DURVcsi2Core::routine(DURVcsi2FrameView frame, DURVcsi2ImageView image) {                 \
        return ConvertLines<Out>(#routine, CSI2_DT_##type, DURVcsi2Rows::routine, frame, image);   \
    }
#define DURV_CSI2_COPY_ROUTINE(routine, type)                                                      \
    bool DURVcsi2Core::routine(DURVcsi2FrameView frame, DURVcsi2ImageView image) {                 \
        return CopyLines(#routine, frame, image);                                                  \
    }
#include "csi2_data_types.def"

namespace {

struct DispatchEntry {
    uint8_t decoderDataType;
    DURVcsi2Core::Routine full;    // limitDepthTo8 clear
    DURVcsi2Core::Routine limited; // limitDepthTo8 set
};

// One entry per data type, in list order; DispatchRoutine takes the first entry whose type
// matches.
const DispatchEntry kDispatch[] = {
#define DURV_CSI2_DATA_TYPE(name, code, text, groupBytes, groupPixels, sampleBits, depth, colour,  \
                            full, limited, synthName)                                              \
    {CSI2_DT_##name, &DURVcsi2Core::full, &DURVcsi2Core::limited},
#include "csi2_data_types.def"
};

// What FrameHoldsLines needs to know of a routine: its name, the data type it reads and the
// bytes of its output samples (0: a copy).
struct RoutineEntry {
    DURVcsi2Core::Routine routine;
    const char* name;
    uint8_t dataType;
    uint32_t sampleBytes;
};

// Maps a routine back to its name, data type and sample size, so FrameHoldsLines can run the
// routine's frame checks without an image.
const RoutineEntry kRoutines[] = {
#define DURV_CSI2_ROW_ROUTINE(routine, type, Out)                                                  \
    {&DURVcsi2Core::routine, #routine, CSI2_DT_##type, sizeof(Out)},
#define DURV_CSI2_COPY_ROUTINE(routine, type) {&DURVcsi2Core::routine, #routine, CSI2_DT_##type, 0},
#include "csi2_data_types.def"
};

std::string NoRoutine(uint8_t decoderDataType) {
    return "Data type " + std::to_string(decoderDataType) + " has no unpack routine: frame refused";
}

} // namespace

// AUTO and codes outside the list match no entry and give null.
DURVcsi2Core::Routine DURVcsi2Core::DispatchRoutine(uint8_t decoderDataType, bool limitDepthTo8) {
    for (const DispatchEntry& entry : kDispatch) {
        if (entry.decoderDataType == decoderDataType) {
            return limitDepthTo8 ? entry.limited : entry.full;
        }
    }
    return nullptr;
}

bool DURVcsi2Core::Unpack(uint8_t decoderDataType, DURVcsi2FrameView frame,
                          DURVcsi2ImageView image) {
    const Routine routine = DispatchRoutine(decoderDataType, limitDepthTo8);
    if (routine == nullptr) {
        Report(DURVSeverity::Warning, NoRoutine(decoderDataType).c_str());
        return false;
    }
    // Calls the chosen member routine on this core.
    return (this->*routine)(frame, image);
}

bool DURVcsi2Core::FrameHoldsLines(uint8_t decoderDataType, DURVcsi2FrameView frame,
                                   uint32_t lineStep) const {
    const Routine routine = DispatchRoutine(decoderDataType, limitDepthTo8);
    // Entries are matched by member pointer; a null routine matches none and falls through to the
    // no-routine report.
    for (const RoutineEntry& entry : kRoutines) {
        if (entry.routine != routine) {
            continue;
        }
        // Mirrors the routines' early success on an empty table or a zero width.
        if (lines.empty() || imageWidth <= 0) {
            return true;
        }
        // A copy's line bytes depend on lineStep; a conversion's do not.
        if (entry.sampleBytes == 0) {
            return CheckLines(entry.name, nullptr, frame, lineStep);
        }
        const GroupFormat format = FormatOf(entry.dataType, entry.sampleBytes);
        return CheckLines(entry.name, &format, frame, lineStep);
    }
    Report(DURVSeverity::Warning, NoRoutine(decoderDataType).c_str());
    return false;
}

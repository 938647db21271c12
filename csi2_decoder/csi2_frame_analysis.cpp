// Frame analysis of the decoder core: packet walks, AUTO census, line counting and geometry.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "csi2_data_types.h"
#include "csi2_decoder_core.h"
#include "csi2_stopwatch.h"
#include "durv_ipl_image_model.h"

namespace {

// Finds CSI-2 long packets in a frame by scanning byte by byte for the preamble word and jumping
// over each packet found by its header's word count. Detect chains the steps: for AUTO, a census
// of every packet from offset 0 picks the most frequent data identifier. The first line of the
// stream type found from firstPacketOffset then gives the geometry, and a second walk fills the
// line table, pitch and height. An image too large for the frame is refused and the earlier state
// is put back. The unpack routines and FirstLineOffGrid later read the line table and geometry
// left here.
constexpr size_t kHeaderBytes = sizeof(CSI2HEADER_t);

// False when fewer than four bytes remain at p; memcpy reads the word without needing p to be
// aligned.
bool PreambleAt(const uint8_t* data, size_t size, size_t p) {
    if (p + 4 > size) {
        return false;
    }
    uint32_t word;
    std::memcpy(&word, data + p, 4);
    return word == csi2LPheader_preamble;
}

// The caller must already know that p + kHeaderBytes lies inside the buffer; the packed header is
// copied out because it may sit at any offset.
CSI2HEADER_t HeaderAt(const uint8_t* data, size_t p) {
    CSI2HEADER_t header;
    std::memcpy(&header, data + p, kHeaderBytes);
    return header;
}

// Where a walk goes on after the packet at p: its word count ahead, and always at least one
// byte so that a header with word count 0 cannot stall the walk.
size_t JumpOver(const CSI2HEADER_t& header, size_t p) {
    return p + std::max<size_t>(header.wordCount, 1);
}

// Packs up to four characters, the first in the low byte, and stops at the terminator: "YUV" gives
// 'Y' | 'U' << 8 | 'V' << 16 with the top byte 0, while "GRAY" fills all four bytes.
uint32_t PackCode(const char* text) {
    uint32_t code = 0;
    for (unsigned i = 0; i < 4 && text[i] != '\0'; ++i) {
        code |= uint32_t{static_cast<uint8_t>(text[i])} << (8 * i);
    }
    return code;
}

} // namespace

DURVcsi2Core::DURVcsi2Core(ReportSink sink) : report(std::move(sink)) {}

void DURVcsi2Core::Report(int severity, const char* text) const {
    if (report) {
        report(severity, 0, text);
    }
}

// The walk starts at offset 0, so the grabber header is scanned too. A preamble closer than
// kHeaderBytes to the end is not recorded, because the loop needs a whole header. Null data gives
// an empty list.
std::vector<csi2_Pnt_List_Item> DURVcsi2Core::find_all_Longpackages(const uint8_t* data,
                                                                    uint32_t size) {
    std::vector<csi2_Pnt_List_Item> items;
    if (data == nullptr) {
        return items;
    }
    size_t p = 0;
    while (p + kHeaderBytes <= size) {
        if (!PreambleAt(data, size, p)) {
            ++p;
            continue;
        }
        const CSI2HEADER_t header = HeaderAt(data, p);
        items.push_back({static_cast<uint32_t>(p), header});
        p = JumpOver(header, p);
    }
    return items;
}

// Only neighbours are compared: identifiers A, A, B, A give A, B, A.
std::vector<uint8_t> DURVcsi2Core::get_unique_datatypes(std::vector<csi2_Pnt_List_Item> items) {
    std::vector<uint8_t> ids;
    for (const csi2_Pnt_List_Item& item : items) {
        if (ids.empty() || ids.back() != item.header.dataId) {
            ids.push_back(item.header.dataId);
        }
    }
    return ids;
}

std::vector<csi2_Pnt_List_Item>
DURVcsi2Core::filter_by_datatype(std::vector<csi2_Pnt_List_Item> items, uint8_t dataId) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [dataId](const csi2_Pnt_List_Item& item) {
                                   return item.header.dataId != dataId;
                               }),
                items.end());
    return items;
}

uint8_t DURVcsi2Core::find_primary_image_form_pnt_list(std::vector<csi2_Pnt_List_Item> items) {
    // One pass counts every identifier; the pick then goes through the collapsed list, so the
    // first identifier to reach the maximum wins a tie (a later repeat has the same count).
    std::array<size_t, 256> counts{};
    for (const csi2_Pnt_List_Item& item : items) {
        ++counts[item.header.dataId];
    }
    uint8_t best = 0;
    size_t bestCount = 0;
    for (uint8_t id : get_unique_datatypes(std::move(items))) {
        if (counts[id] > bestCount) {
            best = id;
            bestCount = counts[id];
        }
    }
    return best;
}

// Only the data-type bits are compared, so a line on any virtual channel matches. Packets of other
// types are jumped over by their word count, while CSI2CountType steps through them byte by byte.
const uint8_t* DURVcsi2Core::CSI2FindType(DURVcsi2FrameView frame, uint8_t type) const {
    if (frame.data == nullptr) {
        return nullptr;
    }
    const uint8_t* const input = frame.data;
    const size_t size = frame.size;
    size_t p = firstPacketOffset;
    while (p + kHeaderBytes <= size) {
        if (!PreambleAt(input, size, p)) {
            ++p;
            continue;
        }
        const CSI2HEADER_t header = HeaderAt(input, p);
        if ((header.dataId & csi2DataTypeMask) == type) {
            return input + p;
        }
        p = JumpOver(header, p);
    }
    return nullptr;
}

// The line table is cleared first, so a frame without a line of the type leaves it empty and
// leaves pitch untouched. The first line's pitch is its offset minus firstPacketOffset: lines at
// 64, 1100 and 2136 set pitch to 0, then 1036, then 1036.
uint32_t DURVcsi2Core::CSI2CountType(DURVcsi2FrameView frame, uint8_t type, uint16_t& pitch) {
    const DURVcsi2Stopwatch stopwatch;
    lines.clear();
    uint32_t count = 0;
    const uint8_t* const input = frame.data;
    const size_t size = input == nullptr ? 0 : frame.size;
    size_t previous = firstPacketOffset;
    size_t p = firstPacketOffset;
    while (p + kHeaderBytes <= size) {
        // Lines are recorded only where a preamble stands; packets of other types are scanned
        // byte by byte, lines of the type are jumped over.
        const CSI2HEADER_t header = HeaderAt(input, p);
        // The header is read before the preamble test; the loop condition already keeps all its
        // bytes inside the frame.
        if (!PreambleAt(input, size, p) || (header.dataId & csi2DataTypeMask) != type) {
            ++p;
            continue;
        }
        lines.push_back({static_cast<uint32_t>(p), header});
        ++count;
        // A distance beyond 65535 bytes keeps only its low 16 bits.
        pitch = static_cast<uint16_t>(p - previous);
        if (printDebug) {
            Report(DURVSeverity::Information, ("Line length is: " + std::to_string(pitch)).c_str());
        }
        previous = p;
        p = JumpOver(header, p);
    }
    stopwatch.AddTo(timeCountType);
    return count;
}

// A type outside the list is refused before any field but colourCode changes; the height is left
// to CSI2CountType.
bool DURVcsi2Core::SetGeometry(uint8_t decoderDataType, uint16_t wordCount) {
    DURVcsi2DataType const* const rule = DURVcsi2DataTypes::Find(decoderDataType);
    if (rule == nullptr) {
        colourCode = 0;
        Report(DURVSeverity::Warning, ("Data type " + std::to_string(decoderDataType) +
                                       " has no image geometry: frame refused")
                                          .c_str());
        return false;
    }
    // Integer division drops a partial group: for a type packing 2 pixels in 3 bytes, a word count
    // of 3001 gives 3001 / 3 = 1000 groups, so 2000 pixels.
    imageWidth = static_cast<int32_t>(wordCount / rule->groupBytes * rule->groupPixels);
    imageDepth = limitDepthTo8 ? 8 : rule->depth;
    colourCode = PackCode(rule->colour);
    return true;
}

DURVcsi2Detection DURVcsi2Core::Refuse(DURVcsi2Detection detection, const std::string& why) const {
    Report(DURVSeverity::Information, why.c_str());
    detection.refusal = why;
    return detection;
}

DURVcsi2Detection DURVcsi2Core::Detect(DURVcsi2FrameView frame, uint8_t streamType,
                                       uint8_t decoderType, bool overwrite) {
    DURVcsi2Detection detection;
    // A null frame counts as empty, so every search below finds nothing and the frame is refused.
    if (frame.data == nullptr) {
        frame.size = 0;
    }
    // Without overwrite the decoder type follows the stream type; with overwrite, an AUTO decoder
    // type still falls back to it further down.
    if (!overwrite) {
        decoderType = streamType;
    }
    if (streamType == CSI2_DT_AUTO) {
        // The census counts whole identifiers, virtual channel bits included, over the frame from
        // offset 0; the winner needs at least two packets.
        std::vector<csi2_Pnt_List_Item> packets = find_all_Longpackages(frame.data, frame.size);
        const uint8_t identifier = find_primary_image_form_pnt_list(packets);
        if (filter_by_datatype(std::move(packets), identifier).size() < 2) {
            return Refuse(detection, "AUTO found only 1 Line or less skipp frame");
        }
        if (printDebug) {
            Report(DURVSeverity::Information,
                   ("Target CSI2 is probably " + std::to_string(identifier)).c_str());
        }
        // Masking after the census drops the virtual channel, so the later searches match the type
        // on any channel.
        streamType = identifier & csi2DataTypeMask;
        if (!overwrite) {
            decoderType = streamType;
        }
    }
    if (decoderType == CSI2_DT_AUTO) {
        decoderType = streamType;
    }
    detection.streamDataType = streamType;
    detection.decoderDataType = decoderType;
    const uint8_t* const first = CSI2FindType(frame, streamType);
    if (first == nullptr) {
        return Refuse(detection, "Target CSI2 type not found try next Frame");
    }
    const CSI2HEADER_t header = HeaderAt(first, 0);
    // The snapshot is taken before SetGeometry and the line count overwrite these fields, so a
    // size refusal can put them all back.
    Found previous{lines, linePitch, imageWidth, imageHeight, imageDepth, colourCode};
    // The geometry refuses a type outside its table before the line table changes.
    if (!SetGeometry(decoderType, header.wordCount)) {
        // The refusal text is set directly rather than through Refuse, because SetGeometry has
        // already reported its own warning.
        detection.refusal = "Data type " + std::to_string(decoderType) + " has no image geometry";
        return detection;
    }
    imageHeight = static_cast<int32_t>(CSI2CountType(frame, streamType, linePitch));
    if (printDebug) {
        const uint32_t width = static_cast<uint32_t>(imageWidth);
        const uint32_t height = static_cast<uint32_t>(imageHeight);
        Report(DURVSeverity::Information,
               ("Size of the frame is: " + std::to_string(width * height)).c_str());
        Report(DURVSeverity::Information,
               ("Width of the frame is: " + std::to_string(width)).c_str());
        Report(DURVSeverity::Information,
               ("Height of the frame is: " + std::to_string(height)).c_str());
    }
    // frame.size is 0 here for a null frame.
    const std::string oversized = Oversized(decoderType, frame.size);
    if (!oversized.empty()) {
        Restore(std::move(previous));
        return Refuse(detection, oversized);
    }
    return detection;
}

// Rows are rounded up to whole groups, as the unpack routines read them. Width 2000 at 2 pixels
// per 3 bytes gives 3000-byte rows, and 1000 lines need 3,000,000 bytes. A frame of 1,400,000
// bytes (twice: 2,800,000) is therefore refused.
std::string DURVcsi2Core::Oversized(uint8_t decoderDataType, uint32_t frameBytes) const {
    // The height counts every line the count finds, also short ones whose headers are pixel
    // bytes or hide in a packet of another type, and each row is read at the width of the first
    // line: a frame holds the packed rows of its image at most once, so an image of more than
    // twice as many packed bytes cannot come from it.
    DURVcsi2DataType const* const rule = DURVcsi2DataTypes::Find(decoderDataType);
    if (rule == nullptr) {
        return {};
    }
    const uint64_t rowBytes =
        (uint64_t{static_cast<uint32_t>(imageWidth)} + rule->groupPixels - 1) / rule->groupPixels *
        rule->groupBytes;
    const uint64_t imageBytes = uint64_t{static_cast<uint32_t>(imageHeight)} * rowBytes;
    if (imageBytes <= 2 * uint64_t{frameBytes}) {
        return {};
    }
    return "Detected image of " + std::to_string(imageHeight) + " lines of " +
           std::to_string(rowBytes) + " bytes is larger than twice the frame's " +
           std::to_string(frameBytes) + " bytes: frame refused";
}

void DURVcsi2Core::Restore(Found previous) {
    lines = std::move(previous.lines);
    linePitch = previous.linePitch;
    imageWidth = previous.imageWidth;
    imageHeight = previous.imageHeight;
    imageDepth = previous.imageDepth;
    colourCode = previous.colourCode;
}

size_t DURVcsi2Core::FirstLineOffGrid() const {
    for (size_t r = 0; r < lines.size(); ++r) {
        if (lines[r].offset != uint64_t{firstPacketOffset} + r * linePitch) {
            return r;
        }
    }
    return lines.size();
}

IplImage DURVcsi2Core::ImageModel() const {
    return DURV::IplImageModel(imageWidth, imageHeight, colourCode, 0,
                               static_cast<unsigned int>(imageDepth), 8);
}

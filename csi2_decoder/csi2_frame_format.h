// Byte layout of a grabber frame: frame header, CSI-2 long packet header, found-packet record,
// and the CSI-2 data-type codes the decoder speaks in.
#pragma once

#include <cstddef>
#include <cstdint>

// Marks the start of every long packet (bytes B8 B8 B8 B8).
constexpr uint32_t csi2LPheader_preamble = 0xB8B8B8B8u;

// Where the first image line of a frame is looked for: right behind the grabber's frame header.
constexpr uint32_t csi2FirstPacketOffset = 64;

// Data-type codes: CSI-2 data types, compared with bits 5-0 of a packet's data identifier
// (csi2_data_types.def), and AUTO: detect the type of a frame's lines.
enum CSI2DataType : uint8_t {
    CSI2_DT_AUTO = 0x00,
#define DURV_CSI2_DATA_TYPE(name, code, ...) CSI2_DT_##name = code,
#include "csi2_data_types.def"
};

// Bits 5-0 of a data identifier hold the data type, bits 7-6 the virtual channel.
constexpr uint8_t csi2DataTypeMask = 0x3F;

#pragma pack(push, 1)

// The grabber's 64-byte frame header; only the first word is interpreted.
struct GrabberFrameHeader {
    uint32_t frameSizeWord;
    uint8_t rest[60];
};

// CSI-2 long packet header behind the grabber preamble; the payload of wordCount bytes follows.
struct CSI2HEADER_t {
    uint32_t preamble;
    uint8_t dataId;
    uint16_t wordCount;
    uint8_t ecc;
};

// CSI-2 packet footer (checksum) that may follow a payload; never read.
struct CSI2FOOTER_t {
    uint16_t checksum;
};

// One packet found in a frame: the offset of its preamble from the start of the input buffer
// and a verbatim copy of its header.
struct csi2_Pnt_List_Item {
    uint32_t offset;
    CSI2HEADER_t header;
};

#pragma pack(pop)

static_assert(sizeof(GrabberFrameHeader) == 64);
static_assert(offsetof(GrabberFrameHeader, frameSizeWord) == 0);
static_assert(sizeof(CSI2HEADER_t) == 8);
static_assert(offsetof(CSI2HEADER_t, preamble) == 0);
static_assert(offsetof(CSI2HEADER_t, dataId) == 4);
static_assert(offsetof(CSI2HEADER_t, wordCount) == 5);
static_assert(offsetof(CSI2HEADER_t, ecc) == 7);
static_assert(sizeof(CSI2FOOTER_t) == 2);
static_assert(sizeof(csi2_Pnt_List_Item) == 12);
static_assert(offsetof(csi2_Pnt_List_Item, offset) == 0);
static_assert(offsetof(csi2_Pnt_List_Item, header) == 4);

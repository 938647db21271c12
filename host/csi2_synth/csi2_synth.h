// Capture generator: builds grabber frames of CSI-2 long packets with known pixel values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Frames are a 64-byte grabber header (first word: the frame's size in bytes) followed, from
// offset 64, by the embedded-data packets and then one long packet per image line, each packet
// lineDistance bytes after the previous one. Every packet is preamble, header, payload and a
// 2-byte footer, the rest of the distance zero. Sample values are a fixed function of frame,
// position and channel (Sample), packed so that the decoder's routines give them back.
namespace DURVcsi2Synth {

// What the samples show.
enum class Pattern {
    // Hashed values: every sample differs from its neighbours, so any wrong byte shows.
    Random,
    // A picture to check by eye: eight vertical colour bars (white, yellow, cyan, green,
    // magenta, red, blue, black; the gray types show their luma) over the top three quarters,
    // a horizontal ramp from black to white below, and the frame number in white digits on
    // black in the top left corner. Samples use the type's whole range, so a wrong unpacking
    // breaks the bars.
    Bars,
};

struct Options {
    uint8_t dataType = 0x2C;    // a CSI2DataType code; 0xFE writes 0x1E packets in Y0 U Y1 V order
    uint32_t width = 1920;      // pixels per line, a multiple of the type's group
    uint32_t height = 1080;     // image lines per frame
    uint32_t lineDistance = 0;  // bytes from one packet start to the next; 0: packet size
    uint8_t virtualChannel = 0; // 0 to 3
    uint32_t embeddedPackets = 0; // data type 0x12 packets before the image lines
    uint32_t frameCount = 1;
    Pattern pattern = Pattern::Random;
};

// Data type of the embedded-data packets.
constexpr uint8_t kEmbeddedDataType = 0x12;

// A data type the generator writes and its name on the command line.
struct TypeName {
    const char* name;
    uint8_t code;
};

// Every data type the generator writes, in the order of the decoder's data-format enumeration.
std::vector<TypeName> TypeNames();

// Empty when the options describe a frame that can be written, otherwise why not.
std::string Validate(const Options& options);

// Payload bytes of one image line; 0 for an unknown data type.
uint32_t WordCount(const Options& options);

// Distance between packet starts actually used.
uint32_t LineDistance(const Options& options);

// Bytes of one frame.
size_t FrameBytes(const Options& options);

// Bits of one sample of the data type (8 to 24); 0 for an unknown type.
unsigned SampleBits(uint8_t dataType);

// Channels of a pixel: 3 for the YUV and RGB types (Y U V, or B G R), otherwise 1.
unsigned Channels(uint8_t dataType);

// Sample value written for channel c of pixel (x, y) in frame number frame. For YUV the U and V
// of a pixel are those of its pair (x rounded down to even).
uint32_t Sample(const Options& options, uint32_t frame, uint32_t x, uint32_t y, uint32_t c);

// Frame number frame (0-based) of valid options.
std::vector<uint8_t> Frame(const Options& options, uint32_t frame);

// Writes frameCount frames back to back into the file at path. False with error set on failure.
bool WriteFile(const Options& options, const std::string& path, std::string& error);

} // namespace DURVcsi2Synth

// csi2-synth: writes grabber frames of CSI-2 long packets into a capture file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "csi2_synth.h"
#include "number_text.h"
#include "option_name.h"
#include "standard_output.h"

namespace {

// The generator's type names, separated by spaces, with a line break and indent before a name
// that would reach past column `width` (0: all on one line).
std::string TypeNameList(size_t width = 0, const char* indent = "") {
    // lineStart is the offset in names where the current output line starts, so names.size() -
    // lineStart is that line's length. The indent is subtracted from width because every line, the
    // first included, is printed after it.
    std::string names;
    size_t lineStart = 0;
    for (const DURVcsi2Synth::TypeName& type : DURVcsi2Synth::TypeNames()) {
        if (!names.empty()) {
            const bool wrap = width != 0 && names.size() - lineStart + 1 + std::strlen(type.name) >
                                                width - std::strlen(indent);
            names += wrap ? std::string("\n") + indent : " ";
            lineStart = wrap ? names.size() : lineStart;
        }
        names += type.name;
    }
    return names;
}

// The usage text's width and the indent of its explanations.
constexpr size_t kUsageWidth = 80;
// The indent matches the column where the option explanations start in the usage text.
constexpr const char* kUsageIndent = "                             ";

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: csi2-synth [options] -o FILE\n"
                 "  -t, --type TYPE            data type: a code (0x2c) or one of\n"
                 "%s%s\n%s(default raw12)\n",
                 kUsageIndent, TypeNameList(kUsageWidth, kUsageIndent).c_str(), kUsageIndent);
    std::fputs("  -w, --width N              pixels per line (default 1920)\n"
               "  -H, --height N             image lines per frame (default 1080)\n"
               "  -d, --line-distance N      bytes between packet starts (default: packet size)\n"
               "  -c, --virtual-channel N    virtual channel 0 to 3 (default 0)\n"
               "  -e, --embedded N           embedded-data packets before the lines (default 0)\n"
               "  -n, --frames N             frames written back to back (default 1)\n"
               "  -p, --pattern NAME         bars: colour bars over a ramp with the frame\n"
               "                             number, to check a decoder by eye; random: hashed\n"
               "                             samples, so that any wrong byte shows (default)\n"
               "  -o, --output FILE          capture file to write\n"
               "  -h, --help                 this text\n"
               "\n"
               "yuv422_8_swapped frames carry data type 0x1E with each pixel pair's bytes in\n"
               "Y0 U Y1 V order, which the decoder reads as plain YUV422 8-bit (wrong colours)\n"
               "unless told otherwise; with pixunpack-run, CSI2_Dataformat left at AUTO (or\n"
               "0x1E_YUV422_8Bit):\n"
               "  -p overwrite_CSI2_Decoder=true\n"
               "  -p overwrite_CSI2_Dataformat_as=0x1E_YUV422_8Bit_Y_U_swapped\n"
               "The decoder keeps the low 16 bits of each raw24 sample.\n"
               "\n"
               "Exit status: 0 when the capture was written; 1 when the file could not be\n"
               "written; 2, with this text, for a bad command line (an unknown option, a value\n"
               "out of range, options that describe no frame, no output file).\n",
               out);
}

// Parses a number in decimal or 0x hexadecimal from least to max; on failure, says which
// numbers the option takes.
bool ParseNumber(const char* text, long max, long& value, std::string& accepted, long least = 0) {
    // least defaults to 0, so negative numbers are refused unless a caller asks otherwise.
    if (ParseIntegerText(text, value, least, max))
        return true;
    accepted = "a number from " + std::to_string(least) + " to " + std::to_string(max);
    return false;
}

// Says what is wrong with the command line, then the usage; the exit status of a bad line.
int BadCommandLine(const std::string& what) {
    std::fprintf(stderr, "csi2-synth: %s\n", what.c_str());
    Usage(stderr);
    return 2;
}

// A type name, or a code the generator writes. On failure, says which values it takes.
bool ParseType(const char* text, uint8_t& code, std::string& accepted) {
    for (const DURVcsi2Synth::TypeName& type : DURVcsi2Synth::TypeNames()) {
        if (std::strcmp(text, type.name) == 0) {
            code = type.code;
            return true;
        }
    }
    long value = 0;
    // A numeric code counts only if it is in the type table: SampleBits returns 0 for any other
    // code.
    if (ParseIntegerText(text, value, 0, 0xFF) &&
        DURVcsi2Synth::SampleBits(static_cast<uint8_t>(value)) != 0) {
        code = static_cast<uint8_t>(value);
        return true;
    }
    accepted = "a code or one of " + TypeNameList();
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Every long option maps to the same letter as its short form, and RefusedOptionName relies on
    // that to tell a refused long option from a short one.
    static const option kLongOptions[] = {
        {"type", required_argument, nullptr, 't'},
        {"width", required_argument, nullptr, 'w'},
        {"height", required_argument, nullptr, 'H'},
        {"line-distance", required_argument, nullptr, 'd'},
        {"virtual-channel", required_argument, nullptr, 'c'},
        {"embedded", required_argument, nullptr, 'e'},
        {"frames", required_argument, nullptr, 'n'},
        {"pattern", required_argument, nullptr, 'p'},
        {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    DURVcsi2Synth::Options options;
    std::string output;
    int option;
    int longIndex = -1;
    // The leading ':' in the option string makes getopt_long return ':' rather than '?' for a
    // missing value, so the two errors get different messages.
    opterr = 0; // the tool says what is wrong itself, under its own name
    while ((option = getopt_long(argc, argv, ":t:w:H:d:c:e:n:p:o:h", kLongOptions, &longIndex)) !=
           -1) {
        long value = 0;
        bool ok = true;
        std::string accepted;
        switch (option) {
        case 't':
            ok = ParseType(optarg, options.dataType, accepted);
            break;
        case 'w':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value, accepted);
            // On failure value stays 0 and is stored, but the !ok check below ends the run before
            // options are used.
            options.width = static_cast<uint32_t>(value);
            break;
        case 'H':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value, accepted);
            options.height = static_cast<uint32_t>(value);
            break;
        case 'd':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value, accepted);
            options.lineDistance = static_cast<uint32_t>(value);
            break;
        case 'c':
            ok = ParseNumber(optarg, 3, value, accepted);
            options.virtualChannel = static_cast<uint8_t>(value);
            break;
        case 'e':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value, accepted);
            options.embeddedPackets = static_cast<uint32_t>(value);
            break;
        case 'n': // a capture without frames is no capture
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value, accepted, 1);
            options.frameCount = static_cast<uint32_t>(value);
            break;
        case 'p':
            // The pattern is set even for a bad name. ok is false then, so the run stops first.
            ok = std::strcmp(optarg, "bars") == 0 || std::strcmp(optarg, "random") == 0;
            accepted = "bars or random";
            options.pattern = std::strcmp(optarg, "bars") == 0 ? DURVcsi2Synth::Pattern::Bars
                                                               : DURVcsi2Synth::Pattern::Random;
            break;
        case 'o':
            output = optarg;
            break;
        case 'h':
            Usage(stdout);
            // A help text that cannot be written still turns exit status 0 into 1.
            return StatusAfterStandardOutput("csi2-synth", 0);
        case ':':
            return BadCommandLine("option " + RefusedOptionName(option, argv, kLongOptions) +
                                  " needs a value");
        default:
            return BadCommandLine("unknown option " +
                                  RefusedOptionName(option, argv, kLongOptions));
        }
        if (!ok) {
            return BadCommandLine(std::string("bad value '") + optarg + "' for " +
                                  OptionName(option, longIndex, kLongOptions) + ": " + accepted);
        }
        // getopt_long sets longIndex only for long options. Resetting it lets OptionName name the
        // short form after a short option.
        longIndex = -1;
    }
    // Any leftover argument is refused.
    if (optind != argc)
        return BadCommandLine(std::string("unexpected argument ") + argv[optind]);
    if (output.empty())
        return BadCommandLine("no output file given (-o FILE)");
    // Options that describe no frame (a width the type's pixel groups do not divide, lines too
    // long for the word count, ...) are a bad command line too.
    std::string const invalid = DURVcsi2Synth::Validate(options);
    if (!invalid.empty())
        return BadCommandLine(invalid);
    std::string error;
    // Exit status 1 is kept for a file that could not be opened, written or closed.
    if (!DURVcsi2Synth::WriteFile(options, output, error)) {
        std::fprintf(stderr, "csi2-synth: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

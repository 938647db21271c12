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
               "  -h, --help                 this text\n",
               out);
}

// Parses a number in decimal or 0x hexadecimal from least to max.
bool ParseNumber(const char* text, long max, long& value, long least = 0) {
    return ParseIntegerText(text, value, least, max);
}

// Says what is wrong with the command line, then the usage; the exit status of a bad line.
int BadCommandLine(const std::string& what) {
    std::fprintf(stderr, "csi2-synth: %s\n", what.c_str());
    Usage(stderr);
    return 2;
}

bool ParseType(const char* text, uint8_t& code) {
    for (const DURVcsi2Synth::TypeName& type : DURVcsi2Synth::TypeNames()) {
        if (std::strcmp(text, type.name) == 0) {
            code = type.code;
            return true;
        }
    }
    long value = 0;
    if (!ParseNumber(text, 0xFF, value)) {
        return false;
    }
    code = static_cast<uint8_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv) {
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
    opterr = 0; // the tool says what is wrong itself, under its own name
    while ((option = getopt_long(argc, argv, ":t:w:H:d:c:e:n:p:o:h", kLongOptions, &longIndex)) !=
           -1) {
        long value = 0;
        bool ok = true;
        switch (option) {
        case 't':
            ok = ParseType(optarg, options.dataType);
            break;
        case 'w':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value);
            options.width = static_cast<uint32_t>(value);
            break;
        case 'H':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value);
            options.height = static_cast<uint32_t>(value);
            break;
        case 'd':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value);
            options.lineDistance = static_cast<uint32_t>(value);
            break;
        case 'c':
            ok = ParseNumber(optarg, 3, value);
            options.virtualChannel = static_cast<uint8_t>(value);
            break;
        case 'e':
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value);
            options.embeddedPackets = static_cast<uint32_t>(value);
            break;
        case 'n': // a capture without frames is no capture
            ok = ParseNumber(optarg, 0xFFFFFFFFu, value, 1);
            options.frameCount = static_cast<uint32_t>(value);
            break;
        case 'p':
            ok = std::strcmp(optarg, "bars") == 0 || std::strcmp(optarg, "random") == 0;
            options.pattern = std::strcmp(optarg, "bars") == 0 ? DURVcsi2Synth::Pattern::Bars
                                                               : DURVcsi2Synth::Pattern::Random;
            break;
        case 'o':
            output = optarg;
            break;
        case 'h':
            Usage(stdout);
            return StatusAfterStandardOutput("csi2-synth", 0);
        case ':':
            return BadCommandLine("option " + RefusedOptionName(option, argv, kLongOptions) +
                                  " needs a value");
        default:
            return BadCommandLine("unknown option " +
                                  RefusedOptionName(option, argv, kLongOptions));
        }
        if (!ok) {
            const std::string name = OptionName(option, longIndex, kLongOptions);
            if (option == 't') {
                std::fprintf(stderr, "csi2-synth: bad value '%s' for %s: a code or one of %s\n",
                             optarg, name.c_str(), TypeNameList().c_str());
            } else {
                std::fprintf(stderr, "csi2-synth: bad value '%s' for %s\n", optarg, name.c_str());
            }
            return 2;
        }
        longIndex = -1;
    }
    if (optind != argc)
        return BadCommandLine(std::string("unexpected argument ") + argv[optind]);
    if (output.empty())
        return BadCommandLine("no output file given (-o FILE)");
    std::string error;
    if (!DURVcsi2Synth::WriteFile(options, output, error)) {
        std::fprintf(stderr, "csi2-synth: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

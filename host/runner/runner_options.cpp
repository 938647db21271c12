// Command-line options of pixunpack-run, the runner that decodes a capture file with a package.
#include "runner_options.h"

#include <cstdint>
#include <getopt.h>
#include <string>

#include "capture_file.h"
#include "option_name.h"
#include "runner_values.h"

char const* RunnerUsage() {
    return "usage: pixunpack-run -k PACKAGE [options] CAPTURE\n"
           "       pixunpack-run -k PACKAGE [-m MODEL] --list\n"
           "Decodes the grabber frames of CAPTURE (frames back to back) with the decoder model\n"
           "of PACKAGE and writes one PGM/PPM image per decoded frame.\n"
           "  -k, --package FILE        package to load (pixunpack_cpu.pck or pixunpack_gpu.pck)\n"
           "  -m, --model NAME          model to instantiate (default: the package's only model)\n"
           "  -o, --output DIR          folder for the images (default: frames)\n"
           "  -p, --property NAME=VALUE set a decoder property before the start; repeatable.\n"
           "                            NAME and enumeration VALUEs as --list shows them;\n"
           "                            booleans take true or false\n"
           "  -f, --frame-size N        bytes per frame (default: each frame header's first word)\n"
           "  -y, --yuv rgb|planes      YUV images as RGB PPM (default) or as Y, U, V planes\n"
           "                            stacked in one PGM\n"
           "  -t, --timeout SECONDS     longest wait for the decoder to take a frame (default 60)\n"
           "  -l, --list                list the package's models (or the --model one) and their\n"
           "                            properties\n"
           "  -q, --quiet               no line per image, only the totals\n"
           "  -v, --verbose             also the decoder's informational reports (why a frame\n"
           "                            gave no image, debug output); warnings and errors are\n"
           "                            always shown\n"
           "  -h, --help                this text\n";
}

ParseOutcome ParseRunnerOptions(int argc, char* const* argv, RunnerOptions& options,
                                std::string* error) {
    // Each long option maps to its short letter, so one switch case handles both spellings; the
    // all-zero entry ends the table.
    static option const kLongOptions[] = {
        {"package", required_argument, nullptr, 'k'},
        {"model", required_argument, nullptr, 'm'},
        {"output", required_argument, nullptr, 'o'},
        {"property", required_argument, nullptr, 'p'},
        {"frame-size", required_argument, nullptr, 'f'},
        {"yuv", required_argument, nullptr, 'y'},
        {"timeout", required_argument, nullptr, 't'},
        {"list", no_argument, nullptr, 'l'},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // Setting optind to 0 makes GNU getopt reset its internal scan state, not just the argument
    // position.
    optind = 0; // a fresh scan, also when called again in one process
    // getopt prints no message of its own; errors go back to the caller through *error.
    opterr = 0;
    int option;
    int longIndex = -1;
    // The leading ':' makes a missing option value return ':' instead of '?', so the two errors
    // get different texts.
    while ((option = getopt_long(argc, argv, ":k:m:o:p:f:y:t:lqvh", kLongOptions, &longIndex)) !=
           -1) {
        // optarg is null for options without a value, and the argument becomes empty then.
        std::string const argument = optarg ? optarg : "";
        std::string const name = OptionName(option, longIndex, kLongOptions);
        // getopt_long sets longIndex only for long options, so it is reset here to keep a later
        // short option from being named after an earlier long one.
        longIndex = -1;
        switch (option) {
        case 'k':
            options.package = argument;
            break;
        case 'm':
            options.model = argument;
            break;
        case 'o':
            if (argument.empty()) {
                *error = "bad value '' for " + name + ": a folder is needed";
                return ParseOutcome::Error;
            }
            options.outputDir = argument;
            break;
        case 'p': {
            std::string::size_type const equals = argument.find('=');
            // An '=' in first place means an empty name and is refused, while an empty value such
            // as "NAME=" is accepted.
            if (equals == std::string::npos || equals == 0) {
                *error = "property setting '" + argument + "' is not NAME=VALUE";
                return ParseOutcome::Error;
            }
            // Settings are kept in command-line order, including repeats of one name.
            options.properties.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
            break;
        }
        case 'f':
        case 't': {
            bool const frameSize = option == 'f';
            // The frame size must lie in 64..MaxFrameBytes and the timeout in
            // 1..MostTimeoutSeconds.
            long const least = frameSize ? CaptureFile::HeaderBytes : 1;
            long const most =
                frameSize ? CaptureFile::MaxFrameBytes : RunnerOptions::MostTimeoutSeconds;
            long value = 0;
            if (!ParseIntegerText(argument, value, least, most)) {
                *error = "bad value '" + argument + "' for " + name + ": " +
                         (frameSize ? "a frame size" : "a number of seconds") + " from " +
                         std::to_string(least) + " to " + std::to_string(most) + " is needed";
                return ParseOutcome::Error;
            }
            (frameSize ? options.frameSize : options.timeoutSeconds) = static_cast<uint32_t>(value);
            break;
        }
        case 'y':
            if (argument == "rgb") {
                options.yuv = YuvOutput::Rgb;
            } else if (argument == "planes") {
                options.yuv = YuvOutput::Planes;
            } else {
                *error = "bad value '" + argument + "' for " + name + ": rgb or planes";
                return ParseOutcome::Error;
            }
            break;
        case 'l':
            options.list = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            // Help returns at once, so later options and the package check are not looked at.
            return ParseOutcome::Help;
        // This case is the missing-value report made possible by the leading ':' in the option
        // string.
        case ':':
            *error = "option " + RefusedOptionName(option, argv, kLongOptions) + " needs a value";
            return ParseOutcome::Error;
        // getopt_long returns '?' for an unknown option, which lands here.
        default:
            *error = "unknown option " + RefusedOptionName(option, argv, kLongOptions);
            return ParseOutcome::Error;
        }
    }
    // A package is required for both decoding and --list.
    if (options.package.empty()) {
        *error = "no package given (-k PACKAGE)";
        return ParseOutcome::Error;
    }
    // GNU getopt_long moves non-option arguments to the end, so rest counts them wherever they
    // appeared: "-k p.pck cap.bin -q" gives 1.
    int const rest = argc - optind;
    if (options.list ? rest != 0 : rest != 1) {
        *error = options.list ? "--list takes no capture file" : "one capture file is needed";
        return ParseOutcome::Error;
    }
    // Only decoding takes a capture file; with --list none is allowed.
    if (!options.list)
        options.capture = argv[optind];
    return ParseOutcome::Run;
}

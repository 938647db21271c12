// Command-line options of pixunpack-run, the runner that decodes a capture file with a package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One "NAME=VALUE" given with -p: a property of the decoder instance, set before it starts.
struct PropertySetting {
    std::string name;
    std::string value;
};

// How images of colour model "YUV" are written.
enum class YuvOutput {
    Rgb,    // converted to RGB (full-range BT.601) and written as PPM
    Planes, // Y, U and V planes stacked in one PGM three image heights tall, samples unchanged
};

struct RunnerOptions {
    std::string package;              // package file to load (required)
    std::string model;                // model to instantiate; empty: the package's only model
    std::string capture;              // capture file (required unless listing)
    std::string outputDir = "frames"; // folder for the images, created when missing
    std::vector<PropertySetting> properties;
    uint32_t frameSize = 0; // bytes per frame; 0: each frame's header word gives it
    YuvOutput yuv = YuvOutput::Rgb;
    // Longest timeoutSeconds: the wait is the FIFO's writer time-out, a 32-bit count of
    // microseconds.
    static constexpr uint32_t MostTimeoutSeconds = INT32_MAX / 1000000;
    uint32_t timeoutSeconds = 60; // longest wait for the decoder to take one frame
    bool list = false;            // list the models and their properties, decode nothing
    bool quiet = false;           // no line per image
    bool verbose = false;         // the informational reports too (warnings and errors always)
};

enum class ParseOutcome { Run, Help, Error };

// Reads argv into options. Help: -h was given. Error: *error says why (unknown option, bad
// number or one out of range, "NAME=VALUE" without "=" or name, missing package or capture,
// extra arguments).
// Reentrant (getopt state).
ParseOutcome ParseRunnerOptions(int argc, char* const* argv, RunnerOptions& options,
                                std::string* error);

// The usage text.
char const* RunnerUsage();

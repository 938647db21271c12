// csi2-synth on the command line: a bad command line is refused with the reason and exit status
// 2, a bad value names the option as it was typed and the values it takes, the type option lists
// the data types the generator writes, and only a file that cannot be written exits with 1.
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "durv_child_process.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1; // exit status, -1 when the tool did not run or ended by a signal
    std::string output;
};

// Runs csi2-synth with the arguments; stdout and stderr go to one file in folder, or stdout to
// the file standardOutput names.
Outcome RunSynth(std::string const& folder, std::vector<std::string> arguments,
                 char const* standardOutput = nullptr) {
    arguments.insert(arguments.begin(), DURV_CSI2_SYNTH);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string const log = folder + "/synth.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (standardOutput)
        posix_spawn_file_actions_addopen(&actions, 1, standardOutput, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    Outcome outcome;
    pid_t child = 0;
    int const spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    std::ifstream in(log);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

TEST(Csi2SynthCommand, BadValuesNameTheOptionAsTyped) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string const output = folder.Path() + "/capture.bin";
    std::string const types =
        "yuv422_8 yuv422_10 rgb888 raw8 raw10 raw12 raw16 raw20 raw24 yuv422_8_swapped";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{"--type", "raw11", "-o", output},
         "csi2-synth: bad value 'raw11' for --type: a code or one of " + types + "\n"},
        {{"--type=raw11", "-o", output}, "for --type: a code or one of " + types},
        {{"-t", "raw11", "-o", output}, "bad value 'raw11' for -t: a code or one of "},
        {{"-t", "0x99", "-o", output}, "bad value '0x99' for -t: a code or one of " + types},
        {{"-c", "4", "-o", output}, "csi2-synth: bad value '4' for -c: a number from 0 to 3\n"},
        {{"--type", "raw8", "--virtual-channel", "4", "-o", output},
         "csi2-synth: bad value '4' for --virtual-channel: a number from 0 to 3\n"},
        {{"--virtual-channel", "1", "-c", "4", "-o", output}, "bad value '4' for -c: "},
        {{"-p", "stripes", "-o", output}, "bad value 'stripes' for -p: bars or random\n"},
        // A capture without frames, or without a file to go to, is refused with the reason.
        {{"--frames", "0", "-o", output},
         "csi2-synth: bad value '0' for --frames: a number from 1 to 4294967295\n"},
        // Options that describe no frame, too.
        {{"-w", "3", "-o", output},
         "csi2-synth: width 3 is not a positive multiple of 2\nusage: csi2-synth"},
        {{"-t", "raw8", "-w", "70000", "-o", output}, "exceeds the 16-bit word count\nusage:"},
        {{"-n", "2"}, "csi2-synth: no output file given (-o FILE)\nusage: csi2-synth"},
        // Refused options under the tool's own name, as typed.
        {{"-zq", "-o", output}, "csi2-synth: unknown option -z\nusage: csi2-synth"},
        {{"--bogus", "-o", output}, "csi2-synth: unknown option --bogus\n"},
        {{"-o"}, "csi2-synth: option -o needs a value\n"},
        {{"-o", output, "extra"}, "csi2-synth: unexpected argument extra\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        Outcome const outcome = RunSynth(folder.Path(), c.arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.output;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
        // Only the tool's own message: getopt's would name the tool by its path.
        EXPECT_EQ(outcome.output.find(DURV_CSI2_SYNTH), std::string::npos) << outcome.output;
    }
    EXPECT_FALSE(std::ifstream(output).good()) << "a refused command line wrote " << output;

    // Only a capture that cannot be written exits with 1.
    Outcome const unwritable =
        RunSynth(folder.Path(), {"-w", "64", "-H", "2", "-o", folder.Path() + "/none/capture"});
    EXPECT_EQ(unwritable.status, 1) << unwritable.output;
    EXPECT_NE(unwritable.output.find("csi2-synth: cannot open "), std::string::npos)
        << unwritable.output;

    Outcome const help = RunSynth(folder.Path(), {"--help"});
    EXPECT_EQ(help.status, 0) << help.output;
    // The same names, in lines of the usage text's width.
    EXPECT_NE(help.output.find("  yuv422_8 yuv422_10 rgb888 raw8 raw10 raw12 raw16\n"
                               "                             raw20 raw24 yuv422_8_swapped\n"),
              std::string::npos)
        << help.output;
    // The usage asked for is what the tool gives: lost, it is a failure.
    Outcome const lostHelp = RunSynth(folder.Path(), {"--help"}, "/dev/full");
    EXPECT_EQ(lostHelp.status, 1) << lostHelp.output;
    EXPECT_EQ(lostHelp.output,
              "csi2-synth: cannot write the standard output: No space left on device\n");
}

} // namespace

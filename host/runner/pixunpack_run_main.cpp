// pixunpack-run: decodes a capture file with a package and writes the images as PGM/PPM files.
#include <cstdio>
#include <stdlib.h>
#include <string>

#include "runner_options.h"
#include "runner_session.h"
#include "standard_output.h"

int main(int argc, char** argv) {
    RunnerOptions options;
    std::string error;
    switch (ParseRunnerOptions(argc, argv, options, &error)) {
    case ParseOutcome::Help:
        std::fputs(RunnerUsage(), stdout);
        return StatusAfterStandardOutput("pixunpack-run", 0);
    case ParseOutcome::Error:
        std::fprintf(stderr, "pixunpack-run: %s\n%s", error.c_str(), RunnerUsage());
        return 2;
    case ParseOutcome::Run:
        break;
    }
    // A command-line tool reports on the terminal, never in a message window.
    setenv("SILENT", "1", 0);
    return StatusAfterStandardOutput("pixunpack-run", RunSession(options, stdout, stderr));
}

// Runs child programs that end their process while their threads still work, and checks each
// exit.
#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "durv_child_process.h"
#include "scoped_environment.h"

// Runs `program` `runs` times: each run must exit with 0 and write nothing on stderr.
// ThreadSanitizer waits a second at exit for the threads still running; the children's never end,
// so that wait is off for them.
inline void ExpectCleanExits(char const* program, int runs = 50) {
    char const* const sanitizerOptions = std::getenv("TSAN_OPTIONS");
    ScopedEnvironment const noWaitAtExit("TSAN_OPTIONS",
                                         std::string(sanitizerOptions ? sanitizerOptions : "") +
                                             ":atexit_sleep_ms=0");
    for (int run = 0; run < runs; ++run) {
        std::string errors;
        int const status = durv_test::RunProgram(program, {}, &errors);
        ASSERT_EQ(status, 0) << "run " << run << "\n" << errors;
        ASSERT_EQ(errors, "") << "run " << run;
    }
}

// Runs child programs that end their process while their threads still work, and checks each
// exit.
#pragma once

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "durv_child_process.h"
#include "scoped_environment.h"

// Runs `program` again and again: each run must exit with 0 and write nothing on stderr. Each
// run is one more chance to meet the race at exit the program shows, so the runs are bounded by
// time, not by a count a loaded machine cannot finish: as many as 10 seconds allow, at least 5,
// at most 50 (under a sanitizer on a busy machine a run takes seconds).
// ThreadSanitizer waits a second at exit for the threads still running; the children's never end,
// so that wait is off for them.
inline void ExpectCleanExits(char const* program) {
    constexpr int kLeastRuns = 5;
    constexpr int kMostRuns = 50;
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char const* const sanitizerOptions = std::getenv("TSAN_OPTIONS");
    ScopedEnvironment const noWaitAtExit("TSAN_OPTIONS",
                                         std::string(sanitizerOptions ? sanitizerOptions : "") +
                                             ":atexit_sleep_ms=0");
    for (int run = 0;
         run < kMostRuns && (run < kLeastRuns || std::chrono::steady_clock::now() < end); ++run) {
        std::string errors;
        int const status = durv_test::RunProgram(program, {}, &errors);
        ASSERT_EQ(status, 0) << "run " << run << "\n" << errors;
        ASSERT_EQ(errors, "") << "run " << run;
    }
}

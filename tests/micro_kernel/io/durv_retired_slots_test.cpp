// The table of retired FIFO slots at the end of the process.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "durv_child_process.h"
#include "scoped_environment.h"

namespace {

// Reader threads may still let retired slots go while the process ends, after the static
// destructors ran.
TEST(RetiredSlotsTest, ProcessEndsCleanlyWhileSlotsAreRetiredAndReleased) {
    // ThreadSanitizer waits a second at exit for the threads still running; these never end.
    char const* const sanitizerOptions = std::getenv("TSAN_OPTIONS");
    ScopedEnvironment const noWaitAtExit("TSAN_OPTIONS",
                                         std::string(sanitizerOptions ? sanitizerOptions : "") +
                                             ":atexit_sleep_ms=0");
    for (int run = 0; run < 50; ++run) {
        std::string errors;
        int const status = durv_test::RunProgram(DURV_RETIRED_SLOTS_EXIT_CHILD, {}, &errors);
        ASSERT_EQ(status, 0) << "run " << run << "\n" << errors;
        ASSERT_EQ(errors, "") << "run " << run;
    }
}

} // namespace

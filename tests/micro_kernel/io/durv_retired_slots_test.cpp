// Retired FIFO slots at the end of the process.
#include <gtest/gtest.h>

#include "clean_exits.h"

namespace {

// Reader threads may still let retired slots go while the process ends, after the static
// destructors ran.
TEST(RetiredSlotsTest, ProcessEndsCleanlyWhileSlotsAreRetiredAndReleased) {
    ExpectCleanExits(DURV_RETIRED_SLOTS_EXIT_CHILD);
}

} // namespace

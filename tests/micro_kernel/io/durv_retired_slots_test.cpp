// Blocks and retired slots kept for outputs at the end of the process.
#include <gtest/gtest.h>

#include "clean_exits.h"

namespace {

// Threads may still free buffers under held slots, let the slots go and allocate again while the
// process ends, after the static destructors ran.
TEST(RetiredSlotsTest, ProcessEndsCleanlyWhileSlotsAreRetiredAndReleased) {
    ExpectCleanExits(DURV_RETIRED_SLOTS_EXIT_CHILD);
}

} // namespace

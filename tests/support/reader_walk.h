// What the tests of a writer's shutdown and the readers its walk pulls out of their reads share:
// where a reader is, and a shutdown that ends the test when its walk would wait for good.
#pragma once

#include <chrono>
#include <future>

#include "durv_fastio.h"
#include "durv_input.h"
#include "generous_wait.h"

// Whether the reader of input is inside its read, holding `held` elements, with its wait armed.
inline bool WaitsInItsRead(DURVInputImplementation& input, int held = 0) {
    {
        DURVMutexGuard guard(input.inputMutex);
        if (!input.insideStartReading || input.heldCount.load() != held)
            return false;
    }
    return input.fifo.load()->ReaderWaitArmed(input.readerIndex.load());
}

// Whether the shutdown behind `shutdown` ends within the generous bound. One whose walk waits for
// good is let go by acknowledge(), which acknowledges in the readers' place, until it ends: the
// failure ends the test instead of hanging it.
template <typename Acknowledge>
bool EndsOnItsOwn(std::future<void>& shutdown, Acknowledge acknowledge) {
    if (shutdown.wait_for(GenerousWait) == std::future_status::ready)
        return true;
    while (shutdown.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        acknowledge();
    return false;
}

// DURVTimer: stopwatch spans on DURV::GetSystemAccurateTiming.
#include "durv_timer.h"

#include "durv_kernel_forwarders.h"

// Start overwrites `start` without adding the open span to `total`, so on a running stopwatch the
// time since the previous Start is dropped.
void DURVTimer::Start() {
    start = DURV::GetSystemAccurateTiming();
    running = true;
}

void DURVTimer::Stop() {
    if (running) {
        total += DURV::GetSystemAccurateTiming() - start;
        running = false;
    }
}

void DURVTimer::Reset() {
    total = 0;
    running = false;
}

long DURVTimer::Time() const {
    // Time reads the open span without closing it. For example, total 500, started at 1000 and now
    // 1300 gives 800.
    return running ? total + (DURV::GetSystemAccurateTiming() - start) : total;
}

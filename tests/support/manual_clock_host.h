// A stand-in host installed as the SDK's kernel, whose accurate time moves only when a test says.
#pragma once

#include "async_run.h"
#include "host_kernel.h"

// Installed for the lifetime of the object; reports are kept, not echoed. The symbol-table lock
// is recursive unless the test asks for a plain one.
struct ManualClockHost {
    explicit ManualClockHost(HostSymbolLock::Kind symbolLock = HostSymbolLock::Kind::Recursive)
        : kernel(HostClock::Mode::Manual, symbolLock) {
        kernel.SetEcho(false);
        kernel.Install();
    }

    HostClock& Clock() { return kernel.Clock(); }
    HostEventService& Events() { return kernel.Events(); }
    // True once `count` calls of the event service's Wait have blocked.
    bool AwaitBlockedWaits(long count) {
        return kernel.Events().AwaitBlockedWaits(count, GenerousWaitMicroseconds);
    }

    HostKernel kernel;
};

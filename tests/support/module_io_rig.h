// Modules with real outputs and inputs, connected by the stand-in host as the engine does.
#pragma once

#include "async_run.h"
#include "durv_input.h"
#include "durv_io_fixture.h"
#include "durv_module.h"
#include "durv_output.h"
#include "host_connections.h"
#include "manual_clock_host.h"

// An output of `module` (which owns it) with its FIFO, cut by the module's kill event, and its
// timestamp history; no element data.
inline DURVOutputImplementation& AddOutput(DURVModule& module, char const* shortName, int fifoSize,
                                           int subsampling = 1) {
    DURVOutputImplementation* output =
        MakeOutput(module, shortName, 0, fifoSize, module.killEvent, subsampling).release();
    module.outputs.Append(output);
    return *output;
}

// An input of `module` (which owns it) with the given InputReaderType and subsampling.
inline DURVInputImplementation& AddInput(DURVModule& module, char const* shortName, int readerType,
                                         int subsampling = 1) {
    DURVInputImplementation* input =
        MakeInput(module, shortName, readerType, subsampling).release();
    module.inputs.Append(input);
    return *input;
}

// A writer and a reader module, both threaded, under an installed stand-in host whose
// connections treat a module that is not threaded as sequential.
struct ModuleRig {
    explicit ModuleRig(HostClock::Mode mode = HostClock::Mode::Real) : kernel(mode) {
        kernel.SetEcho(false);
        kernel.Install();
        connections.SetSequentialTest([](DURVModule* module) { return !module->threaded; });
        writer.threaded = true;
        reader.threaded = true;
    }

    // Writes one element stamped `timestamp` on output and publishes it.
    void Publish(DURVOutput& output, long timestamp) {
        writer.StopWriting(writer.StartWriting(output, timestamp));
    }

    // True once `count` waits of the event service have blocked since the rig started.
    bool AwaitBlockedWaits(long count) {
        return kernel.Events().AwaitBlockedWaits(count, GenerousWaitMicroseconds);
    }

    HostKernel kernel;
    HostConnections connections;
    DURVModule writer{"writer", false, false};
    DURVModule reader{"reader", false, false};
};

// The timestamp of an element, or -1 for none.
inline long StampOf(DURVIOElt* element) {
    return element ? static_cast<long>(element->Timestamp()) : -1;
}

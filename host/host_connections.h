// The engine's side of connections: attaching inputs to outputs, detaching and reconnecting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "host_reader_registration.h"

class DURVInput;
class DURVInputImplementation;
class DURVModule;
class DURVOutput;
class DURVOutputImplementation;

// Connects package inputs to package outputs by writing their fields directly, as the engine
// does, and keeps the connections it made. Thread-safe; a connection change never runs while
// another is in progress.
class HostConnections {
public:
    // Tells whether a module runs sequentially (in its writer's thread), as the engine reads it
    // from the module object. Until one is set, every module counts as threaded.
    using SequentialTest = std::function<bool(DURVModule* module)>;
    void SetSequentialTest(SequentialTest test);
    // How long Disconnect waits for a module to leave its read of the input.
    void SetHandshakeWait(std::chrono::milliseconds wait);
    // What Disconnect does, as engines may differ there: the engine is only told to take the
    // input out of the output's connectedInputs. Full (the default) does all that Disconnect
    // says below. RemovalOnly does only the removal: no hand-shake, the reader stays registered
    // in the FIFO, the input keeps its fifo, connectedOutput and readerIndex, no writer is woken.
    // A later Connect of that input registers it anew and overwrites those fields.
    enum class Detach { Full, RemovalOnly };
    void SetDetach(Detach detach);
    // Whether the registrations and unregistrations of Connect, Disconnect and Reconnect clear
    // the reader's bits in the slots' readMask (the default) or leave them (HostStaleReadBits).
    void SetStaleReadBits(HostStaleReadBits staleBits);

    // Registers the input as a reader of the output's FIFO (its definition's reader type and
    // subsampling, the lowest free reader index), writes the input's connected output and reader
    // index, then its FIFO pointer, then sets its connection event, and appends it to the
    // output's connected inputs under the output's mutex. Refused (false, with an error report)
    // when the input is connected already (by a Connect that no Disconnect undid), the FIFO has
    // no free reader index or the reader settings are out of range, or when both ends belong to
    // sequential modules that the new connection would close into a cycle (each would run the
    // other in its writer's thread without end).
    bool Connect(DURVOutput& output, DURVInput& input);
    // Undoes Connect (the Full detach; SetDetach may choose the bare removal): takes the input
    // out of the output's list, clears the input's FIFO pointer and connected output, and
    // removes the reader from the FIFO (a waiting writer is woken).
    // Elements the reader holds stay held: their slots keep its bit, so the writer never takes
    // them, and its reader index is not given to another reader until they are given back. It
    // does not wait for the reader to let them go. First it pulls a module waiting in a read of
    // the input out of it with the reconnection hand-shake, so that no wait outlives the output's
    // FIFO; the read then waits for a new connection. A module that has not left its read after
    // the hand-shake wait (10 seconds unless set) is reported (a warning) and detached all the
    // same, rather than waited for for good. Waits for the end of a reconnection of the input.
    void Disconnect(DURVOutput& output, DURVInput& input);
    // Moves a connected input to newOutput (null: leaves it unconnected) with the hand-shake:
    // sets its reconnecting flag and interrupt event, waits up to `timeout` microseconds (-1
    // without limit) for its acknowledge event, changes the connection and clears the flag. As an
    // engine may, it changes the connection (under the outputs' outputMutex) before it clears the
    // flag: a sequential reader, whose cycle may hold that mutex, must not wait for the flag.
    // Reconnecting to the output it is connected to keeps its place in that FIFO, so nothing
    // is lost or read twice. False when the acknowledgement did not come (nothing changed) or
    // the new connection was refused (the input is then unconnected). The wait for the
    // acknowledgement leaves other connections free to change; one input is reconnected at a
    // time, and its Disconnect waits for its reconnection to end.
    bool Reconnect(DURVInput& input, DURVOutput* newOutput, long timeout);

private:
    struct Edge {
        DURVOutputImplementation* output;
        DURVInputImplementation* input;
    };

    bool ClosesSequentialCycle(DURVOutputImplementation& output,
                               DURVInputImplementation& input) const;
    // Connect under mutex_: null, or why the connection is refused (reported by the caller once
    // mutex_ is given back).
    char const* ConnectLocked(DURVOutputImplementation& output, DURVInputImplementation& input);
    // Takes the input out of the output's list and, when `how` is Full, out of the FIFO.
    void DisconnectLocked(DURVOutputImplementation& output, DURVInputImplementation& input,
                          Detach how);
    // Ends the engine's hand-shake on the input, under mutex_: clears its flag and lets a
    // connection change that waits for it go on.
    void EndHandshake(DURVInputImplementation& input);

    bool Sequential(DURVModule* module) const;
    bool UnderReconnection(DURVInputImplementation& input) const;

    std::mutex mutex_;
    std::condition_variable reconnected_; // signalled as a reconnection ends
    std::vector<DURVInputImplementation*>
        reconnecting_; // under a hand-shake of Reconnect or Disconnect
    std::vector<Edge> edges_;
    SequentialTest sequential_;
    std::atomic<long> handshakeWait_{10000}; // milliseconds
    std::atomic<Detach> detach_{Detach::Full};
    std::atomic<HostStaleReadBits> staleBits_{HostStaleReadBits::Cleared};
};

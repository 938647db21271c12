// The engine's side of connections.
#include "host_connections.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "durv_atomic_field.h"
#include "durv_input.h"
#include "durv_output.h"
#include "durv_report.h"
#include "durv_thread.h"
#include "host_element_name.h"
#include "host_reader_registration.h"

namespace {

// Reports a refused connection, with the names of its ends. Made once mutex_ is given back.
bool Refused(DURVOutput& output, DURVInput& input, char const* why) {
    std::string const text = "Attach: " + HostElementName(output.Name()) + " to " +
                             HostElementName(input.Name()) + ": " + why;
    DURV::ReportError(text.c_str(), 0);
    return false;
}

// Whether the input's module is out of any read of it within `wait`, pulled out by the
// hand-shake that the caller claimed: it acknowledged, or it was in no read. A module in a read
// holds inputMutex while it waits for the hand-shake to end: never block on it.
bool AwaitOutOfRead(DURVInputImplementation& reader, std::chrono::milliseconds wait) {
    auto const deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (reader.acknowledgeEvent.Wait(0) == 0)
            return true;
        if (reader.inputMutex.TryLock()) {
            bool const reading = reader.insideStartReading;
            reader.inputMutex.Release();
            if (!reading)
                return true;
            reader.interruptEvent.Set();
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        DURV::Wait4AWhile();
    }
}

// A detachment that went ahead after the hand-shake wait, reported with the names of its ends.
void ReportLateReader(DURVOutput& output, DURVInput& input, std::chrono::milliseconds wait) {
    std::string const text = "Detach: " + HostElementName(input.Name()) +
                             " did not leave its read of " + HostElementName(output.Name()) +
                             " after " + std::to_string(wait.count()) +
                             " ms; detached all the same";
    DURV::ReportWarning(text.c_str(), 1);
}

} // namespace

void HostConnections::SetHandshakeWait(std::chrono::milliseconds wait) {
    handshakeWait_.store(wait.count());
}

void HostConnections::SetDetach(Detach detach) {
    detach_.store(detach);
}

void HostConnections::SetStaleReadBits(HostStaleReadBits staleBits) {
    staleBits_.store(staleBits);
}

void HostConnections::SetSequentialTest(SequentialTest test) {
    std::lock_guard<std::mutex> lock(mutex_);
    sequential_ = std::move(test);
}

bool HostConnections::Sequential(DURVModule* module) const {
    return module && sequential_ && sequential_(module);
}

bool HostConnections::ClosesSequentialCycle(DURVOutputImplementation& output,
                                            DURVInputImplementation& input) const {
    DURVModule* writer = output.ownerModule;
    if (!Sequential(writer) || !Sequential(input.ownerModule)) {
        return false;
    }
    // Walk downstream from the reader through sequential modules only.
    std::vector<DURVModule*> pending{input.ownerModule};
    std::vector<DURVModule*> seen;
    while (!pending.empty()) {
        DURVModule* module = pending.back();
        pending.pop_back();
        if (module == writer) {
            return true;
        }
        if (std::find(seen.begin(), seen.end(), module) != seen.end()) {
            continue;
        }
        seen.push_back(module);
        for (Edge const& edge : edges_) {
            if (edge.output->ownerModule == module && Sequential(edge.input->ownerModule)) {
                pending.push_back(edge.input->ownerModule);
            }
        }
    }
    return false;
}

bool HostConnections::Connect(DURVOutput& output, DURVInput& input) {
    char const* refusal = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refusal = ConnectLocked(static_cast<DURVOutputImplementation&>(output),
                                static_cast<DURVInputImplementation&>(input));
    }
    return refusal == nullptr || Refused(output, input, refusal);
}

char const* HostConnections::ConnectLocked(DURVOutputImplementation& output,
                                           DURVInputImplementation& input) {
    // An input that a removal-only detach let go of keeps its fifo: then only the connections
    // made here count.
    bool const keepsFifo = detach_.load() == Detach::RemovalOnly;
    if ((input.fifo.load() && !keepsFifo) ||
        std::any_of(edges_.begin(), edges_.end(),
                    [&](Edge const& edge) { return edge.input == &input; })) {
        return "the input is connected already";
    }
    if (ClosesSequentialCycle(output, input)) {
        return "the connection would close a cycle of sequential components";
    }
    HostFifo& fifo = *output.monitor;
    int index = -1;
    for (int r = 0; r < HostFifo::MaxReaders && index < 0; ++r) {
        if (HostReaderRegistration::Register(
                fifo, r, DURVPrivate::AtomicLoad(input.definition.readerType),
                DURVPrivate::AtomicLoad(input.definition.subsampling), staleBits_.load())) {
            index = r;
        }
    }
    if (index < 0) {
        return "no free reader index, or reader settings out of range";
    }
    input.connectedOutput = &output;
    input.readerIndex.store(index);
    input.fifo.store(&fifo);
    input.connectionEvent.Set();
    {
        DURVMutexGuard guard(output.outputMutex);
        output.connectedInputs.Append(&input);
    }
    edges_.push_back({&output, &input});
    return nullptr;
}

void HostConnections::Disconnect(DURVOutput& output, DURVInput& input) {
    auto& reader = static_cast<DURVInputImplementation&>(input);
    auto& from = static_cast<DURVOutputImplementation&>(output);
    std::chrono::milliseconds const wait(handshakeWait_.load());
    std::unique_lock<std::mutex> lock(mutex_);
    reconnected_.wait(lock, [&] { return !UnderReconnection(reader); });
    if (detach_.load() == Detach::RemovalOnly) {
        DisconnectLocked(from, reader, Detach::RemovalOnly);
        return;
    }
    // A module waiting in a read of the input is pulled out of it by the hand-shake of a
    // reconnection, as the engine does: its wait must not outlive the output's FIFO. The pull
    // holds no lock that Attach and Detach take, as in Reconnect.
    reconnecting_.push_back(&reader);
    reader.acknowledgeEvent.Reset();
    reader.reconnecting.Raise();
    lock.unlock();
    bool const left = AwaitOutOfRead(reader, wait);
    lock.lock();
    DisconnectLocked(from, reader, Detach::Full);
    EndHandshake(reader);
    lock.unlock();
    if (!left)
        ReportLateReader(output, input, wait);
}

void HostConnections::EndHandshake(DURVInputImplementation& input) {
    input.reconnecting.Lower();
    reconnecting_.erase(std::find(reconnecting_.begin(), reconnecting_.end(), &input));
    reconnected_.notify_all();
}

bool HostConnections::UnderReconnection(DURVInputImplementation& input) const {
    return std::find(reconnecting_.begin(), reconnecting_.end(), &input) != reconnecting_.end();
}

void HostConnections::DisconnectLocked(DURVOutputImplementation& output,
                                       DURVInputImplementation& input, Detach how) {
    auto edge = std::find_if(edges_.begin(), edges_.end(), [&](Edge const& e) {
        return e.output == &output && e.input == &input;
    });
    if (edge == edges_.end()) {
        return;
    }
    edges_.erase(edge);
    {
        DURVMutexGuard guard(output.outputMutex);
        auto* item = output.connectedInputs.Find(&input);
        if (item) {
            output.connectedInputs.Remove(item);
        }
    }
    if (how == Detach::RemovalOnly) {
        return;
    }
    input.fifo.store(nullptr);
    HostReaderRegistration::Unregister(*output.monitor, input.readerIndex.load(),
                                       staleBits_.load());
    input.connectedOutput = nullptr;
}

bool HostConnections::Reconnect(DURVInput& anyInput, DURVOutput* anyNewOutput, long timeout) {
    auto& input = static_cast<DURVInputImplementation&>(anyInput);
    auto* newOutput = static_cast<DURVOutputImplementation*>(anyNewOutput);
    std::unique_lock<std::mutex> lock(mutex_);
    reconnected_.wait(lock, [&] { return !UnderReconnection(input); });
    reconnecting_.push_back(&input);
    input.acknowledgeEvent.Reset();
    input.reconnecting.Raise();
    input.interruptEvent.Set();
    // The wait holds no lock that Attach and Detach take: the reader may need the symbol-table
    // lock to leave its read, and a Dynamic pass holds that lock while it detaches other inputs.
    lock.unlock();
    bool const acknowledged = input.acknowledgeEvent.Wait(timeout) == 0;
    lock.lock();
    char const* refusal = nullptr;
    if (!acknowledged) {
        input.interruptEvent.Reset();
    } else {
        auto* oldOutput = static_cast<DURVOutputImplementation*>(input.connectedOutput);
        if (!oldOutput || oldOutput != newOutput) {
            if (oldOutput) {
                DisconnectLocked(*oldOutput, input, Detach::Full);
            }
            refusal = newOutput ? ConnectLocked(*newOutput, input) : nullptr;
        }
    }
    EndHandshake(input);
    lock.unlock();
    return acknowledged && (refusal == nullptr || Refused(*newOutput, input, refusal));
}

// The FIFO concurrency harness: writer, readers, reconnection driver, watchdog and checks.
#include "durv_fifo_stress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "durv_event_basic.h"
#include "durv_io_fixture.h"
#include "durv_kernel_forwarders.h"
#include "durv_test_module.h"
#include "durv_thread.h"
#include "durv_wait_results.h"
#include "generous_wait.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"

namespace {

using SlotItem = DURVIOMonitorImplementation::SlotItem;

class Pause {
public:
    Pause(unsigned seed, int maxMicroseconds) : random_(seed), max_(maxMicroseconds) {}
    void operator()() {
        const int micros = std::uniform_int_distribution<int>(0, max_)(random_);
        if (micros == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(micros));
        }
    }

private:
    std::mt19937 random_;
    int max_;
};

bool PayloadIntact(DURVIOElt& element, long sequence, int bytes) {
    auto* data = static_cast<unsigned char*>(element.Data());
    if (element.Timestamp() != sequence || !data) {
        return false;
    }
    const auto expected = static_cast<unsigned char>(sequence & 0xFF);
    for (int i = 0; i < bytes; ++i) {
        if (data[i] != expected) {
            return false;
        }
    }
    return true;
}

// One read by reader r of fifo as the package's readers make it (DURVModule's reading protocol):
// a wake for a slot that the writer took back in between waits again, where the engine's read
// (HostReadSlot) fails. Ends as HostReadSlot does.
HostReadResult ReadAsThePackage(HostFifo& fifo, int r, DURVEvent* extra, DURVListIterator* handle) {
    DURVEvent* own;
    DURVEvent* cut;
    handle->item = nullptr;
    bool taken = fifo.StartReadingX(r, &own, &cut, handle);
    while (!taken) {
        DURVEvent* events[3] = {own, cut, extra};
        int const result = DURVEvent::Wait(3, events, -1);
        if (result == 2) {
            fifo.AbandonStartReadingX(r);
            return HostReadResult::Extra;
        }
        taken = fifo.AchieveStartReadingXOrWaitAgain(r, result, handle);
    }
    return handle->item ? HostReadResult::Taken : HostReadResult::NotRegistered;
}

struct Run {
    FifoStressConfig const& config;
    TestModule writerModule{"writer"};
    TestModule readerModule{"reader"};
    DURVEvent kill{false, nullptr};
    std::unique_ptr<DURVOutputImplementation> output;
    std::vector<std::unique_ptr<DURVInputImplementation>> inputs;
    std::vector<FifoStressReader> logs;
    // The sequence of the last publish begun, and of the last one done.
    std::atomic<long> publishing{0};
    std::atomic<long> lastPublished{0};
    std::atomic<bool> writerDone{false};
    std::atomic<bool> stopReaders{false};
    std::atomic<int> reconnectsDone{0};
    int writerThrown = 0;
    long noSpace = 0;
    long lastSequence = 0;

    explicit Run(FifoStressConfig const& c) : config(c) {
        output = MakeOutput(writerModule, "out", DURVType::Vector | DURVType::Integer8,
                            config.fifoSize, kill, config.outputSubsampling);
        output->AllocOutputBuffer(config.payloadBytes, true);
        const int s = std::max(1, config.outputSubsampling);
        lastSequence = config.elements / s * s;
        for (size_t i = 0; i < config.readerTypes.size(); ++i) {
            inputs.push_back(
                MakeInput(readerModule, "in" + std::to_string(i), config.readerTypes[i]));
            DURV::Attach(*output, *inputs.back());
            logs.emplace_back();
            logs.back().type = config.readerTypes[i];
        }
    }

    ~Run() {
        for (auto& input : inputs) {
            DURV::Detach(*output, *input);
        }
    }

    // Takes a slot for the next element. While readers hold every slot the FIFO refuses with
    // ModuleError (after an overflow signal and a report): the writer tries again, as back
    // pressure. Null when aborted or dying.
    SlotItem* TakeSlot() {
        for (;;) {
            try {
                return output->monitor->StartWritingRescanning();
            } catch (int thrown) {
                if (thrown != DURVPrivate::ModuleError) {
                    throw;
                }
                ++noSpace;
                if (Dying()) {
                    return nullptr;
                }
                std::this_thread::yield();
            }
        }
    }

    void Writer() {
        Pause pause(config.seed * 7919u, config.maxWriterPauseMicroseconds);
        const int s = std::max(1, config.outputSubsampling);
        try {
            for (long sequence = 1; sequence <= config.elements; ++sequence) {
                if (Dying()) {
                    break;
                }
                SlotItem* slot = TakeSlot();
                if (!slot) {
                    break;
                }
                DURVIOEltImplementation& element = slot->value.element;
                element.timestamp = sequence;
                std::memset(element.data, static_cast<int>(sequence & 0xFF),
                            static_cast<size_t>(config.payloadBytes));
                if (sequence % s == 0) {
                    publishing.store(sequence);
                }
                output->monitor->PublishStep(slot, false);
                if (sequence % s == 0) {
                    lastPublished.store(sequence);
                }
                pause();
            }
        } catch (int thrown) {
            writerThrown = thrown;
        }
        writerDone.store(true);
    }

    // The kill event is set: a dying module takes no further step.
    bool Dying() { return kill.Wait(0) == 0; }

    // A reader of FIFO kind is done with the last published sequence; the others when told.
    bool Done(FifoStressReader const& log) const {
        const bool fifoKind = log.type <= LastOrNextReader;
        if (fifoKind || log.type == SamplingReader) {
            return !log.sequences.empty() && log.sequences.back() == lastSequence;
        }
        return stopReaders.load();
    }

    void Reader(size_t i) {
        DURVInputImplementation& input = *inputs[i];
        FifoStressReader& log = logs[i];
        Pause hold(config.seed * 104729u + static_cast<unsigned>(i), config.maxHoldMicroseconds);
        try {
            while (!Done(log) && !Dying()) {
                if (input.reconnecting.IsRaised()) {
                    // Nothing is held here: acknowledge and wait for the host to finish.
                    input.interruptEvent.Reset();
                    input.acknowledgeEvent.Set();
                    while (input.reconnecting.IsRaised()) {
                        DURV::Wait4AWhile();
                    }
                    continue;
                }
                HostFifo* fifo = input.fifo.load();
                const int r = input.readerIndex.load();
                const long begin = lastPublished.load();
                DURVListIterator handle;
                const HostReadResult result =
                    ReadAsThePackage(*fifo, r, &input.interruptEvent, &handle);
                if (result == HostReadResult::Extra) {
                    input.interruptEvent.Reset();
                    continue;
                }
                if (result != HostReadResult::Taken) {
                    ++log.readFaults;
                    continue;
                }
                const long end = publishing.load();
                DURVIOElt& element = *(*output->monitor)[handle];
                const long sequence = element.Timestamp();
                bool intact = PayloadIntact(element, sequence, config.payloadBytes);
                hold();
                intact = intact && PayloadIntact(element, sequence, config.payloadBytes);
                fifo->StopReading(r, handle);
                log.payloadFaults += intact ? 0 : 1;
                log.sequences.push_back(sequence);
                if (log.type == Wait4NextReader) {
                    log.readBegins.push_back(begin);
                    log.readEnds.push_back(end);
                }
                if (log.type == SamplingReader) {
                    // A sampling reader never waits while a slot is readable: it samples at a
                    // pace of its own, or on a small FIFO it would hold the slot the writer needs.
                    hold();
                }
            }
        } catch (int thrown) {
            log.thrown = thrown;
        }
    }

    void Reconnector(HostConnections& connections) {
        constexpr long AcknowledgeTimeout = 100000;
        for (int n = 0; n < config.reconnects && !writerDone.load(); ++n) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                // A reader that is done answers no more: the time-out ends the attempt.
                if (config.readerTypes[i] == NeverSkippingReader &&
                    connections.Reconnect(*inputs[i], output.get(), AcknowledgeTimeout)) {
                    ++reconnectsDone;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // Stops the readers that wait for publishes that will not come any more, or all of them
    // when the watchdog cuts the run.
    void StopReaders() {
        stopReaders.store(true);
        for (auto& input : inputs) {
            input->interruptEvent.Set();
        }
    }

    bool SlotsAtRest() {
        HostFifo& fifo = *output->monitor;
        fifo.mutex.Lock();
        bool rest = true;
        for (SlotItem* item = fifo.slots.First(); item; item = item->Next()) {
            rest = rest && item->value.readingMask == 0 &&
                   (item->value.state == Free || item->value.state == Published);
        }
        fifo.mutex.Release();
        return rest;
    }
};

// Threads that end on their own (writer, reconnection driver, readers of FIFO kind and sampling
// readers) and those that wait to be stopped (Wait4Next readers).
class Threads {
public:
    ~Threads() {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    template <typename Body> void Start(bool endsOnItsOwn, Body body) {
        std::atomic<int>& counter = endsOnItsOwn ? selfEnding_ : stopped_;
        ++counter;
        threads_.emplace_back([this, &counter, body] {
            body();
            --counter;
            ended_.Set();
        });
    }
    // Waits until the counted threads have ended or the deadline passed.
    bool AwaitSelfEnding(std::chrono::steady_clock::time_point deadline) {
        return Await(selfEnding_, deadline);
    }
    bool AwaitAll(std::chrono::steady_clock::time_point deadline) {
        return Await(selfEnding_, deadline) && Await(stopped_, deadline);
    }

private:
    bool Await(std::atomic<int>& counter, std::chrono::steady_clock::time_point deadline) {
        while (counter.load() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            ended_.Wait(std::min<long>(left.count(), 1000));
            ended_.Reset();
        }
        return true;
    }

    std::vector<std::thread> threads_;
    std::atomic<int> selfEnding_{0};
    std::atomic<int> stopped_{0};
    DURVEventBasic ended_{false, nullptr};
};

} // namespace

FifoStressResult RunFifoStress(HostKernel& host, FifoStressConfig const& config,
                               long watchdogMicroseconds) {
    Run run(config);
    FifoStressResult result;
    {
        Threads threads;
        for (size_t i = 0; i < config.readerTypes.size(); ++i) {
            threads.Start(config.readerTypes[i] != Wait4NextReader, [&run, i] { run.Reader(i); });
        }
        threads.Start(true, [&] { run.Reconnector(host.Connections()); });
        threads.Start(true, [&run] { run.Writer(); });

        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(watchdogMicroseconds);
        if (config.shutdownAfterMicroseconds >= 0) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(config.shutdownAfterMicroseconds));
            run.kill.Set();
        }
        result.finished = threads.AwaitSelfEnding(deadline);
        run.StopReaders();
        result.finished = result.finished && threads.AwaitAll(deadline);
        if (!result.finished) {
            // Deadlock: cut every wait, then give the threads a last chance to leave.
            run.kill.Set();
            if (!threads.AwaitAll(std::chrono::steady_clock::now() + GenerousWait)) {
                std::fprintf(stderr, "FIFO stress: threads still blocked after the cut\n");
                std::abort();
            }
        }
    }
    for (long sequence = 1; sequence <= run.lastPublished.load(); ++sequence) {
        if (sequence % std::max(1, config.outputSubsampling) == 0) {
            result.published.push_back(sequence);
        }
    }
    result.overflows = run.output->NbFIFOOverflows();
    result.slotsAtRest = run.SlotsAtRest();
    result.readers = run.logs;
    result.reconnectsDone = run.reconnectsDone.load();
    result.writerThrown = run.writerThrown;
    result.noSpace = run.noSpace;
    return result;
}

std::vector<std::string> CheckFifoStress(FifoStressConfig const& config,
                                         FifoStressResult const& result) {
    std::vector<std::string> faults;
    auto fault = [&](size_t reader, std::string const& text) {
        faults.push_back("reader " + std::to_string(reader) + " (type " +
                         std::to_string(result.readers[reader].type) + "): " + text);
    };
    if (!result.finished) {
        return {"the run did not finish: deadlock"};
    }
    if (!result.slotsAtRest) {
        faults.push_back("a slot is still held or written at rest");
    }
    const bool shutdown = config.shutdownAfterMicroseconds >= 0;
    if (!shutdown && result.writerThrown != 0) {
        faults.push_back("the writer threw " + std::to_string(result.writerThrown));
    }
    if (shutdown && result.writerThrown != 0 && result.writerThrown != 0xDEAD) {
        faults.push_back("the killed writer threw " + std::to_string(result.writerThrown));
    }
    const std::set<long> published(result.published.begin(), result.published.end());
    std::set<long> missed;
    bool latestReaders = false;
    for (size_t i = 0; i < result.readers.size(); ++i) {
        FifoStressReader const& log = result.readers[i];
        std::vector<long> const& seen = log.sequences;
        if (log.payloadFaults) {
            fault(i, std::to_string(log.payloadFaults) + " slots changed while held");
        }
        if (log.readFaults) {
            fault(i, std::to_string(log.readFaults) + " reads without a slot");
        }
        if (log.thrown != 0 && (!shutdown || log.thrown != 0xDEAD)) {
            fault(i, "a read threw " + std::to_string(log.thrown));
        }
        for (long sequence : seen) {
            if (!published.count(sequence)) {
                fault(i, "received " + std::to_string(sequence) + ", never published");
                break;
            }
        }
        const bool increasing =
            std::adjacent_find(seen.begin(), seen.end(), std::greater_equal<long>()) == seen.end();
        switch (log.type) {
        case NeverSkippingReader:
            // Cut short by a shutdown, it still received a gapless start of the sequences.
            if (shutdown ? !std::equal(seen.begin(), seen.end(), result.published.begin(),
                                       result.published.begin() +
                                           std::min(seen.size(), result.published.size())) ||
                               seen.size() > result.published.size()
                         : seen != result.published) {
                fault(i, "did not receive every published sequence exactly once in order");
            }
            break;
        case FifoReader:
            if (!increasing) {
                fault(i, "sequences not strictly increasing");
            }
            for (long sequence : result.published) {
                if (!std::binary_search(seen.begin(), seen.end(), sequence)) {
                    missed.insert(sequence);
                }
            }
            break;
        case LastOrNextReader:
            latestReaders = true;
            if (!increasing) {
                fault(i, "sequences not strictly increasing");
            }
            break;
        case Wait4NextReader:
            // It waits for a publish on every read; the slot it then takes is the newest
            // readable one, older than that publish when the writer took it back meanwhile.
            for (size_t k = 0; k < seen.size(); ++k) {
                if (log.readEnds[k] <= log.readBegins[k]) {
                    fault(i, "read " + std::to_string(k) + " took " + std::to_string(seen[k]) +
                                 " without a publish after " + std::to_string(log.readBegins[k]));
                    break;
                }
            }
            break;
        case SamplingReader:
            // The newest readable slot at each read: it may go back to an older one when the
            // writer took the newer ones back.
            break;
        }
    }
    // Every sequence a FIFO reader missed was overwritten with an overflow signal; a latest
    // reader lagging behind adds overflows of its own, and so does every refusal for want of a
    // free slot.
    const long missedCount = static_cast<long>(missed.size());
    const long overwrites = result.overflows - result.noSpace;
    if (!shutdown && (latestReaders ? overwrites < missedCount : overwrites != missedCount)) {
        faults.push_back(std::to_string(overwrites) + " overwrites for " +
                         std::to_string(missedCount) + " sequences missed by FIFO readers");
    }
    if (config.reconnects > 0 && result.reconnectsDone == 0) {
        faults.push_back("no reconnection was completed");
    }
    return faults;
}

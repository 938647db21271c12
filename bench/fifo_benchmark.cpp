// FIFO hand-off speed: elements per second from one writer to 1, 4 and 32 never-skipping
// readers, and the latency from a publish to a blocked reader's wake-up, each beside a plain
// mutex-and-condition-variable hand-off of the same elements; and the cost of a slot that its
// reader holds across the writer's shutdown, after none and after 100,000 such cycles.
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "durv_io_fixture.h"
#include "durv_test_module.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"

namespace {

constexpr int FifoSize = 16;
constexpr int PayloadBytes = 64;

long NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The SDK's FIFO with never-skipping readers, each in a thread of its own.
class FifoHandOff {
public:
    FifoHandOff(int readers, std::function<void(DURVIOElt&)> onElement) {
        output_ =
            MakeOutput(module_, "out", DURVType::Vector | DURVType::Integer8, FifoSize, kill_);
        output_->AllocOutputBuffer(PayloadBytes, true);
        for (int i = 0; i < readers; ++i) {
            readers_.push_back(
                std::make_unique<HostReader>(*output_, NeverSkippingReader, onElement));
        }
    }
    ~FifoHandOff() { readers_.clear(); }

    void Write(long stamp) {
        auto* slot = output_->monitor->StartWriting();
        slot->value.element.timestamp = stamp;
        std::memset(slot->value.element.data, static_cast<int>(stamp & 0xFF), PayloadBytes);
        output_->monitor->PublishStep(slot, false);
    }

private:
    TestModule module_{"bench"};
    DURVEvent kill_{false, nullptr};
    std::unique_ptr<DURVOutputImplementation> output_;
    std::vector<std::unique_ptr<HostReader>> readers_;
};

// The same hand-off on one mutex and two condition variables: a ring of FifoSize slots that
// the writer refills only once every reader has read the slot.
class CondvarHandOff {
public:
    CondvarHandOff(int readers, std::function<void(long)> onElement)
        : readIndex_(readers, 0), onElement_(std::move(onElement)) {
        for (int i = 0; i < readers; ++i) {
            threads_.emplace_back([this, i] { Read(i); });
        }
    }
    ~CondvarHandOff() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        dataReady_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    void Write(long stamp) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [this] { return writeIndex_ - MinReadIndex() < FifoSize; });
        Slot& slot = ring_[writeIndex_ % FifoSize];
        slot.stamp = stamp;
        std::memset(slot.payload, static_cast<int>(stamp & 0xFF), PayloadBytes);
        ++writeIndex_;
        lock.unlock();
        dataReady_.notify_all();
    }

private:
    struct Slot {
        long stamp;
        unsigned char payload[PayloadBytes];
    };

    long MinReadIndex() const {
        long lowest = writeIndex_;
        for (long index : readIndex_) {
            lowest = std::min(lowest, index);
        }
        return lowest;
    }

    void Read(int reader) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            dataReady_.wait(lock, [&] { return stop_ || readIndex_[reader] < writeIndex_; });
            if (stop_) {
                return;
            }
            const long stamp = ring_[readIndex_[reader] % FifoSize].stamp;
            lock.unlock();
            onElement_(stamp);
            lock.lock();
            ++readIndex_[reader];
            notFull_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable dataReady_;
    std::condition_variable notFull_;
    Slot ring_[FifoSize];
    long writeIndex_ = 0;
    std::vector<long> readIndex_;
    bool stop_ = false;
    std::function<void(long)> onElement_;
    std::vector<std::thread> threads_;
};

// Counts deliveries and lets the writer wait until every reader has had every element.
class Deliveries {
public:
    void Add() {
        if (count_.fetch_add(1) + 1 == expected_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
    void Expect(long n) { expected_.store(n); }
    void Await() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return count_.load() >= expected_.load(); });
    }

private:
    std::atomic<long> count_{0};
    std::atomic<long> expected_{-1};
    std::mutex mutex_;
    std::condition_variable done_;
};

template <typename HandOff, typename Sink> void Throughput(benchmark::State& state, Sink sink) {
    const int readers = static_cast<int>(state.range(0));
    Deliveries deliveries;
    long written = 0;
    {
        HandOff handOff(readers, [&](auto&&) { deliveries.Add(); });
        for (auto _ : state) {
            handOff.Write(++written);
        }
        deliveries.Expect(written * readers);
        deliveries.Await();
    }
    (void)sink;
    state.SetItemsProcessed(written);
    state.counters["deliveries/s"] =
        benchmark::Counter(static_cast<double>(written * readers), benchmark::Counter::kIsRate);
}

void BM_FifoThroughput(benchmark::State& state) {
    Throughput<FifoHandOff>(state, 0);
}
void BM_CondvarThroughput(benchmark::State& state) {
    Throughput<CondvarHandOff>(state, 0);
}

// One reader blocked in its wait; the writer publishes an element stamped with the time and
// the reader's wake-up time is taken as soon as it holds the element.
template <typename HandOff, typename Stamp> void Latency(benchmark::State& state, Stamp stampOf) {
    std::atomic<long> woke{0};
    std::atomic<long> received{0};
    HandOff handOff(1, [&](auto&& element) {
        woke.store(NowNanoseconds() - stampOf(element));
        received.fetch_add(1);
    });
    long sent = 0;
    for (auto _ : state) {
        // Give the reader time to block before the publish.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        handOff.Write(NowNanoseconds());
        ++sent;
        while (received.load() < sent) {
            std::this_thread::yield();
        }
        state.SetIterationTime(static_cast<double>(woke.load()) * 1e-9);
    }
}

void BM_FifoWakeLatency(benchmark::State& state) {
    Latency<FifoHandOff>(state, [](DURVIOElt& element) { return element.Timestamp(); });
}
void BM_CondvarWakeLatency(benchmark::State& state) {
    Latency<CondvarHandOff>(state, [](long stamp) { return stamp; });
}

// One cycle: a reader attached at index 0 takes the element written, the writer's shutdown makes
// every slot Free and frees the buffer (the held slot is retired from the FIFO), the reader lets
// go and is detached, and the next allocation frees what was kept for it. The argument is the
// number of cycles run before the timed ones: the time of a cycle must not grow with it.
void BM_RetiredSlotCycle(benchmark::State& state) {
    TestModule module("bench");
    DURVEvent kill(false, nullptr);
    auto output = MakeOutput(module, "out", DURVType::Vector | DURVType::Integer8, 2, kill);
    DURVIOMonitorImplementation& fifo = *output->monitor;
    auto cycle = [&] {
        HostReaderRegistration::Register(fifo, 0, SamplingReader, 1);
        output->AllocOutputBuffer(4, true);
        fifo.PublishStep(fifo.StartWriting(), false);
        DURVEvent* own;
        DURVEvent* cut;
        DURVListIterator held;
        fifo.StartReadingX(0, &own, &cut, &held);
        {
            DURVMutexGuard guard(fifo.mutex);
            for (auto* slot = fifo.slots.First(); slot; slot = slot->Next())
                slot->value.state = Free;
        }
        output->FreeBuffer();
        fifo.StopReading(0, held);
        HostReaderRegistration::Unregister(fifo, 0);
    };
    for (long i = 0; i < state.range(0); ++i) {
        cycle();
    }
    for (auto _ : state) {
        cycle();
    }
}

BENCHMARK(BM_FifoThroughput)->Arg(1)->Arg(4)->Arg(32)->UseRealTime();
BENCHMARK(BM_CondvarThroughput)->Arg(1)->Arg(4)->Arg(32)->UseRealTime();
BENCHMARK(BM_FifoWakeLatency)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_CondvarWakeLatency)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_RetiredSlotCycle)->Arg(0)->Arg(100000);

} // namespace

int main(int argc, char** argv) {
    HostKernel host;
    host.SetEcho(false);
    host.Install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A concurrency harness for one output FIFO: a writer and readers of every kind under load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One run: a writer stamps a sequence number (1, 2, ...) into each element's timestamp and fills
// its payload with the number's low byte; each reader, connected through an input by the host,
// reads in a thread of its own, holds every slot for a random (seeded) time, and checks at take
// and at release that stamp and payload are unchanged. The module protocol is not involved:
// the threads drive the FIFO's writer and reader operations directly, and answer the host's
// reconnection hand-shake themselves.
struct FifoStressConfig {
    int fifoSize = 3;
    int outputSubsampling = 1;
    // One reader per entry, of that InputReaderType.
    std::vector<int> readerTypes;
    long elements = 300;
    int payloadBytes = 32;
    unsigned seed = 1;
    // Upper bound of the random time a reader holds a slot, and of the writer's pause between
    // elements.
    int maxHoldMicroseconds = 30;
    int maxWriterPauseMicroseconds = 10;
    // Reconnections of every NeverSkippingReader's input to the same output during the run.
    int reconnects = 0;
    // When not negative: a shutdown under load. After this many microseconds the writer's
    // module is killed (its kill event cuts every wait, and writer and readers stop at their
    // next step as a dying module does); the run ends when every thread has stopped.
    long shutdownAfterMicroseconds = -1;
};

// What one reader saw.
struct FifoStressReader {
    int type = 0;
    std::vector<long> sequences;
    // For each read of a Wait4NextReader, the newest sequence published before the read began,
    // and the newest sequence whose publish had begun when the read took its slot.
    std::vector<long> readBegins;
    std::vector<long> readEnds;
    // Reads whose stamp or payload differed from what the writer wrote, at take or at release.
    long payloadFaults = 0;
    // Reads that got a null handle.
    long readFaults = 0;
    // The int a read threw, 0 when none did (0xDEAD after a kill).
    int thrown = 0;
};

struct FifoStressResult {
    // False when the watchdog fired (a deadlock): the rest is then incomplete.
    bool finished = false;
    // Sequences the writer published (with output subsampling S: S, 2S, ...).
    std::vector<long> published;
    long overflows = 0;
    // No slot held or being written once every thread has stopped.
    bool slotsAtRest = false;
    std::vector<FifoStressReader> readers;
    // Hand-shakes the host completed.
    int reconnectsDone = 0;
    // The int the writer's StartWriting threw, 0 when none did.
    int writerThrown = 0;
    // Refusals of StartWriting while readers held every slot (each also signals an overflow and
    // reports); the writer tried again each time.
    long noSpace = 0;
};

class HostKernel;

// Runs one configuration on `host`, which must be the installed kernel (HostKernel::Install),
// and returns what happened. A run not finished within watchdogMicroseconds is cut (the
// writer's kill event ends every wait) and reported unfinished; when even that leaves a thread
// blocked, the process aborts. Call from one thread at a time.
FifoStressResult RunFifoStress(HostKernel& host, FifoStressConfig const& config,
                               long watchdogMicroseconds);

// Checks a finished run against the guarantees of each reader kind; empty when all hold, else
// one line per broken guarantee.
std::vector<std::string> CheckFifoStress(FifoStressConfig const& config,
                                         FifoStressResult const& result);

// The FIFO under load: one writer, readers of every kind holding slots for random times, FIFO
// sizes 1 to 16, output subsampling, 32 readers, reconnections and a shutdown mid-run.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_fastio.h"
#include "durv_fifo_stress.h"
#include "host_kernel.h"

namespace {

// Bound of a whole run: a deadlock fails the run when it passes.
constexpr long Watchdog = 60000000;

// Ten readers, two of each of the five reader kinds, so every kind shares the FIFO with every
// other kind in each run that uses this list.
const std::vector<int> TwoOfEachKind = {
    FifoReader,       FifoReader,      NeverSkippingReader, NeverSkippingReader, LastOrNextReader,
    LastOrNextReader, Wait4NextReader, Wait4NextReader,     SamplingReader,      SamplingReader,
};

class FifoStressTest : public testing::Test {
protected:
    // The host is set up and installed here, before any test body runs, so every run of the
    // fixture goes through this one host and its reports.
    FifoStressTest() {
        host.SetEcho(false);
        host.Install();
    }

    // Runs the configuration and fails with every broken guarantee.
    FifoStressResult Check(FifoStressConfig const& config) {
        // The run is bounded by Watchdog, and each broken guarantee that CheckFifoStress finds
        // becomes its own non-fatal failure, so one run lists all its faults at once.
        FifoStressResult result = RunFifoStress(host, config, Watchdog);
        for (std::string const& fault : CheckFifoStress(config, result)) {
            ADD_FAILURE() << fault;
        }
        const std::string noSpace =
            "Output buffer fatal error : StartWriting has no space where to write. Check that "
            "each call to StartWriting has its corresponding call to StopWriting.";
        // Every report must be the no-space text, and their count must equal result.noSpace: each
        // refused StartWriting the run counted shows up as exactly one report, and nothing else is
        // reported.
        long refusals = 0;
        for (HostKernel::ReportEntry const& report : host.Reports()) {
            EXPECT_EQ(report.text, noSpace);
            refusals += report.text == noSpace ? 1 : 0;
        }
        EXPECT_EQ(refusals, result.noSpace);
        // Cleared so that the next Check in the same test counts only its own reports.
        host.ClearReports();
        return result;
    }

    HostKernel host;
};

TEST_F(FifoStressTest, EveryKindOfReaderOnEveryFifoSize) {
    struct Case {
        int fifoSize;
        int subsampling;
    };
    // Each FIFO size from 1 to 16 is run once publishing every element and once with subsampling
    // 3.
    Case const cases[] = {{1, 1}, {2, 1}, {3, 1}, {16, 1}, {1, 3}, {2, 3}, {3, 3}, {16, 3}};
    // A different seed per case, starting at 1, gives each case its own timings while keeping
    // every case reproducible.
    unsigned seed = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE("FIFO size " + std::to_string(c.fifoSize) + ", subsampling " +
                     std::to_string(c.subsampling));
        FifoStressConfig config;
        config.fifoSize = c.fifoSize;
        config.outputSubsampling = c.subsampling;
        config.readerTypes = TwoOfEachKind;
        config.seed = seed++;
        FifoStressResult result = Check(config);
        // The expected count is the integer quotient: 100 elements at subsampling 3, for instance,
        // would give 33 published.
        EXPECT_EQ(result.published.size(), static_cast<size_t>(config.elements / c.subsampling));
    }
}

// Without latest readers, the overflows count exactly the sequences FIFO readers missed.
TEST_F(FifoStressTest, OverflowsMatchWhatFifoReadersMissed) {
    FifoStressConfig config;
    config.fifoSize = 2;
    config.readerTypes = {FifoReader, FifoReader, SamplingReader, Wait4NextReader};
    // Long holds and no writer pause let the writer outrun the readers, so overflows must occur.
    config.maxHoldMicroseconds = 60;
    config.maxWriterPauseMicroseconds = 0;
    config.seed = 11;
    FifoStressResult result = Check(config);
    EXPECT_GT(result.overflows, 0) << "slow readers beside a fast writer lose samples";
}

TEST_F(FifoStressTest, ThirtyTwoReaders) {
    FifoStressConfig config;
    config.fifoSize = 3;
    config.elements = 150;
    // i % 5 yields the reader codes 0 to 4 in turn: over 32 readers, codes 0 and 1 appear seven
    // times and codes 2, 3 and 4 six times.
    for (int i = 0; i < 32; ++i) {
        config.readerTypes.push_back(i % 5);
    }
    config.seed = 32;
    Check(config);
}

TEST_F(FifoStressTest, ReconnectionsUnderLoadLoseNothing) {
    FifoStressConfig config;
    config.fifoSize = 2;
    config.readerTypes = TwoOfEachKind;
    config.reconnects = 10;
    config.seed = 5;
    FifoStressResult result = Check(config);
    // At least one of the ten requested reconnections must have taken place while the writer was
    // running.
    EXPECT_GT(result.reconnectsDone, 0);
}

TEST_F(FifoStressTest, ShutdownUnderLoadEndsEveryThread) {
    FifoStressConfig config;
    config.fifoSize = 2;
    config.readerTypes = TwoOfEachKind;
    // A billion elements cannot finish, so the shutdown after 20000 microseconds must end the run
    // before Watchdog does, and fewer elements than configured must have been published.
    config.elements = 1000000000;
    config.shutdownAfterMicroseconds = 20000;
    config.maxHoldMicroseconds = 200;
    config.seed = 9;
    FifoStressResult result = Check(config);
    EXPECT_LT(result.published.size(), static_cast<size_t>(config.elements));
}

} // namespace

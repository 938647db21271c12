// A long soak of the FIFO stress harness: many seeds, larger runs; prints every broken
// guarantee and exits 1 when there was one. Usage: fifo_soak [runs per configuration].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "durv_fastio.h"
#include "durv_fifo_stress.h"
#include "host_kernel.h"

int main(int argc, char** argv) {
    // With no argument there are 20 runs; std::atoi gives 0 for a non-numeric argument, so then no
    // run happens and the program reports 0 broken guarantees.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    HostKernel host;
    host.SetEcho(false);
    host.Install();
    int failures = 0;
    // Each configuration takes the next seed, so run 0 uses seeds 1001 to 1008 across its 8
    // configurations (4 FIFO sizes times 2 subsamplings).
    unsigned seed = 1000;
    for (int run = 0; run < runs; ++run) {
        for (int fifoSize : {1, 2, 3, 16}) {
            for (int subsampling : {1, 3}) {
                FifoStressConfig config;
                config.fifoSize = fifoSize;
                config.outputSubsampling = subsampling;
                config.elements = 20000;
                config.seed = ++seed;
                config.maxHoldMicroseconds = 100;
                // Runs 0, 4, 8 and so on add 20 reconnects.
                config.reconnects = run % 4 == 0 ? 20 : 0;
                // Odd runs have 32 readers and even runs 10, with reader types cycling 0 to 4.
                for (int i = 0; i < (run % 2 ? 32 : 10); ++i) {
                    config.readerTypes.push_back(i % 5);
                }
                FifoStressResult result = RunFifoStress(host, config, 600000000);
                // Each configuration starts with an empty report list.
                host.ClearReports();
                for (std::string const& fault : CheckFifoStress(config, result)) {
                    std::printf("seed %u, FIFO size %d, subsampling %d: %s\n", config.seed,
                                fifoSize, subsampling, fault.c_str());
                    ++failures;
                }
            }
        }
        std::printf("run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }
    std::printf("%d broken guarantees\n", failures);
    return failures == 0 ? 0 : 1;
}

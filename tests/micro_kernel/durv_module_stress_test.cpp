// Concurrent use of one module: property writes and reads, locked reads of the performance
// figures, lookups, and element creation and removal, all at once.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "durv_engine_thread.h"
#include "module_fixture.h"

namespace {

// With these two threads attached, the checks below expect the module's CPU load figure to read 4
// and its context switch figure to read 2 on every read.
class CountingThread : public DURVThread {
public:
    int GetContextSwitches() override { return 100; }
    int GetCPULoad() override { return 200; }
};

using DURVModuleStressTest = ModuleTest;

TEST_F(DURVModuleStressTest, ConcurrentAccessKeepsValuesAndLocksConsistent) {
    constexpr int Rounds = 300;
    DURVModule module("cam", true, true);
    CountingThread threads[2];
    for (CountingThread& thread : threads)
        module.threads.Append(&thread);
    DURVPropertyDefinition gain = PropertyDefinition("gain", new DURVPropertyValue(0L));
    DURVPropertyDefinition mode = PropertyDefinition("mode", new DURVPropertyValue("a|b|c", 0));
    DURVProperty* gainProperty = module.NewProperty(gain, nullptr);
    DURVProperty* modeProperty = module.NewProperty(mode, nullptr);
    std::atomic<int> wrongFigures{0};
    std::atomic<int> badValues{0};

    std::vector<std::thread> workers;
    // The writer leaves gain at Rounds - 1 and cycles mode through 0 to 2.
    workers.emplace_back([&] {
        for (long i = 0; i < Rounds; ++i) {
            gainProperty->Set(i);
            modeProperty->Set(i % 3);
        }
    });
    // A reader must always see gain in [0, Rounds), including the starting 0. The mode text must
    // always be a single letter.
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            long value = -1;
            gainProperty->Get(value);
            DURVStackedString<40> text;
            DURVModule::Get(module, *modeProperty, text);
            if (value < 0 || value >= Rounds || text.length != 1)
                ++badValues;
        }
    });
    // Figure reads take ioLock under valueLock; locked reads take them in the other order.
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            long load = 0;
            DURVModule::Get(module, *module.cpuLoadProperty, load);
            if (load != 4)
                ++wrongFigures;
        }
    });
    // The figure is read through the property's own Get, the locked read path that takes the locks
    // in the other order from DURVModule::Get.
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            long switches = 0;
            module.contextSwitchesProperty->Get(switches);
            if (switches != 2)
                ++wrongFigures;
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            // RemoveInput is called while ioLock is held, and it races the lookups in the next
            // worker.
            DURVInput* input = module.NewInput(InputDefinition("in"), nullptr);
            DURVMutexGuard guard(module.ioLock);
            module.RemoveInput(input);
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            // The property lookups must stay correct while inputs are being added and removed.
            if (!module.HasProperty("gain") || module.Property("mode") != modeProperty)
                ++badValues;
            module.HasInput("in");
        }
    });
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(wrongFigures.load(), 0);
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_EQ(gainProperty->IntegerValue(), Rounds - 1);
    // Every input made by the creation worker was removed.
    EXPECT_EQ(module.NbInputs(), 0);
    // The standard property count stays at 8; gain and mode are not counted in it.
    EXPECT_EQ(module.nbStandardProperties, 8);
    // Both locks end fully released after all the concurrent use.
    EXPECT_EQ(module.ioLock.Depth(), 0);
    EXPECT_EQ(module.valueLock.Depth(), 0);
    EXPECT_TRUE(TakeReports().empty());
    // The threads are detached before the local CountingThread array goes out of scope.
    module.threads.Clear();
}

} // namespace

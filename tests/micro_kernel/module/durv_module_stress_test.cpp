// Concurrent use of one module: property writes and reads, locked reads of the performance
// figures, lookups, and element creation and removal, all at once.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "durv_engine_thread.h"
#include "generous_wait.h"
#include "module_fixture.h"

namespace {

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
    workers.emplace_back([&] {
        for (long i = 0; i < Rounds; ++i) {
            gainProperty->Set(i);
            modeProperty->Set(i % 3);
        }
    });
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
    // Figure reads run a get-callback that needs ioLock, taken before valueLock as locked reads
    // take them.
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            long load = 0;
            DURVModule::Get(module, *module.cpuLoadProperty, load);
            if (load != 4)
                ++wrongFigures;
        }
    });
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
            DURVInput* input = module.NewInput(InputDefinition("in"), nullptr);
            DURVMutexGuard guard(module.ioLock);
            module.RemoveInput(input);
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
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
    EXPECT_EQ(module.NbInputs(), 0);
    EXPECT_EQ(module.nbStandardProperties, 8);
    EXPECT_EQ(module.ioLock.Depth(), 0);
    EXPECT_EQ(module.valueLock.Depth(), 0);
    EXPECT_TRUE(TakeReports().empty());
    module.threads.Clear();
}

// Writes to the properties whose set-callbacks look up elements or walk the threads (both under
// ioLock) or call the engine, while another thread reads them under ioLock then valueLock as a
// Core does, or under the engine's symbol-table lock as the engine does. A wrong lock order
// shows as a sanitizer report or as a deadlock, which the watchdog turns into a failure.
TEST_F(DURVModuleStressTest, CallbackPropertySetsKeepLockOrderWithLockedReads) {
    constexpr int Rounds = 300;
    DURVModule module("cam", true, true);
    CountingThread thread;
    module.threads.Append(&thread);
    module.NewInput(InputDefinition("in"), nullptr);
    module.NewOutput(OutputDefinition("out"), nullptr);
    // Stopped, so that the fifo size and periodic callbacks reach their output lookup too.
    module.SetState(0);
    struct Case {
        char const* name;
        long first;
        long second;
    };
    Case const cases[] = {
        {"in.subsampling", 1, 2},  {"in.readerType", FifoReader, NeverSkippingReader},
        {"out.subsampling", 1, 2}, {"out.fifosize", 4, 8},
        {"processor", -1, 0},
    };
    DURVProperty* periodic = module.Property("out.periodic");
    DURVProperty* readerType = module.Property("in.readerType");
    std::atomic<int> badValues{0};

    std::promise<void> finished;
    std::thread runner([&] {
        std::thread writer([&] {
            for (int i = 0; i < Rounds; ++i) {
                for (Case const& c : cases)
                    module.Property(c.name)->Set(i % 2 == 0 ? c.second : c.first);
                periodic->Set(i % 2 == 0);
            }
        });
        std::thread reader([&] {
            for (int i = 0; i < Rounds; ++i) {
                for (Case const& c : cases) {
                    long value = 0;
                    DURVModule::Get(module, *module.Property(c.name), value);
                    if (value != c.first && value != c.second)
                        ++badValues;
                }
                bool flag = false;
                DURVModule::Get(module, *periodic, flag);
                long type = -1;
                readerType->Get(type);
                if (type != FifoReader && type != NeverSkippingReader)
                    ++badValues;
            }
        });
        writer.join();
        reader.join();
        finished.set_value();
    });
    if (finished.get_future().wait_for(GenerousWait) != std::future_status::ready) {
        std::fputs("Property writes and locked reads deadlocked\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();

    EXPECT_EQ(badValues.load(), 0);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(module.Property(c.name)->IntegerValue(), c.first);
    }
    EXPECT_EQ(module.ioLock.Depth(), 0);
    EXPECT_EQ(module.valueLock.Depth(), 0);
    EXPECT_TRUE(TakeReports().empty());
    module.threads.Clear();
}

// The engine renames a module with no lock of its own held, while another thread may create and
// remove the module's elements. The rename keeps the name, so that every registration stays
// valid; a walk of the lists without ioLock shows as a sanitizer report.
TEST_F(DURVModuleStressTest, RenameWalksTheListsWhileElementsComeAndGo) {
    constexpr int Rounds = 300;
    DURVModule module("cam", false, false);
    std::thread creator([&] {
        for (int i = 0; i < Rounds; ++i) {
            DURVInput* input = module.NewInput(InputDefinition("in"), nullptr);
            DURVMutexGuard guard(module.ioLock);
            module.RemoveInput(input);
        }
    });
    for (int i = 0; i < Rounds; ++i)
        module.Rename("cam", "cam");
    creator.join();

    EXPECT_EQ(module.NbInputs(), 0);
    EXPECT_STREQ(module.name, "cam");
    EXPECT_EQ(module.ioLock.Depth(), 0);
    EXPECT_TRUE(TakeReports().empty());
}

} // namespace

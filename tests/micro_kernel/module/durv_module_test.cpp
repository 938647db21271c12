// The module object: standard properties, construction and destruction, and the callbacks of
// the standard and special properties.
#include <functional>
#include <string>
#include <vector>

#include "async_run.h"
#include "durv_engine_thread.h"
#include "durv_fastio.h"
#include "module_fixture.h"
#include "virtual_slot.h"

namespace {

// An engine thread with preset figures that records the processor it is given.
class FakeThread : public DURVThread {
public:
    // The context-switch figure is the preset value and the CPU load is twice it. The processor
    // starts at -2 so a test can tell whether SetProcessor ran.
    explicit FakeThread(int figure = 0) : figure_(figure) {}
    int GetContextSwitches() override { return figure_; }
    int GetCPULoad() override { return figure_ * 2; }
    void SetProcessor(int processor) override { processor_ = processor; }
    int Processor() const { return processor_; }

private:
    int figure_;
    int processor_ = -2;
};

using DURVModuleTest = ModuleTest;

// The engine calls modules through their virtual table: slots 0 and 1 hold the destructor pair.
TEST(DURVModuleSlots, OperationsSitInTheirSlots) {
    using M = DURVModule;
    using Property = DURVProperty&;
    using Text = DURVStackedString<40>;
    // ExpectSlots checks that each named member sits at the given virtual-table index. The
    // static_casts pick the Get and Set overloads, which take the slots in the order bool, long,
    // double, text, enumeration.
    ExpectSlots({
        {"Rename", 2, SlotOf(&M::Rename)},
        {"Kind", 3, SlotOf(&M::Kind)},
        {"SequentialCore", 4, SlotOf(&M::SequentialCore)},
        {"Error", 5, SlotOf(&M::Error)},
        {"Report", 6, SlotOf(&M::Report)},
        {"PerformanceMonitoring", 7, SlotOf(&M::PerformanceMonitoring)},
        {"Get bool", 8, SlotOf(static_cast<void (M::*)(Property, bool&)>(&M::Get))},
        {"Get long", 9, SlotOf(static_cast<void (M::*)(Property, long&)>(&M::Get))},
        {"Get double", 10, SlotOf(static_cast<void (M::*)(Property, double&)>(&M::Get))},
        {"Get text", 11, SlotOf(static_cast<void (M::*)(Property, Text&)>(&M::Get))},
        {"Get enumeration", 12,
         SlotOf(static_cast<void (M::*)(Property, DURVEnumStruct&)>(&M::Get))},
        {"Set bool", 13, SlotOf(static_cast<void (M::*)(Property, bool)>(&M::Set))},
        {"Set long", 14, SlotOf(static_cast<void (M::*)(Property, long)>(&M::Set))},
        {"Set double", 15, SlotOf(static_cast<void (M::*)(Property, double)>(&M::Set))},
        {"Set text", 16, SlotOf(static_cast<void (M::*)(Property, Text const&)>(&M::Set))},
        {"Set enumeration", 17,
         SlotOf(static_cast<void (M::*)(Property, DURVEnumStruct const&)>(&M::Set))},
    });
}

TEST_F(DURVModuleTest, PlainModuleHasNoPropertiesAndStartsStarted) {
    // Both constructor flags false: no standard properties, started state, not threaded.
    DURVModule module("cam", false, false);
    EXPECT_EQ(module.NbProperties(), 0);
    EXPECT_EQ(module.nbStandardProperties, 0);
    EXPECT_EQ(module.lastStandardProperty, nullptr);
    EXPECT_STREQ(module.Kind(), "module");
    EXPECT_EQ(module.GetState(), DURVModule::StartedFlag);
    EXPECT_FALSE(module.threaded);
}

TEST_F(DURVModuleTest, StandardPropertiesComeInOrderWithTheirDefaults) {
    struct Expected {
        char const* name;
        long value;
        bool readOnly;
    };
    // The eight standard properties in creation order with their defaults; only processor (default
    // -1) and nbPeriods (default 10) accept writes.
    Expected const expected[] = {
        {"processor", -1, false},     {"counter", 0, true},   {"nbPeriods", 10, false},
        {"averagePeriod", 0, true},   {"minPeriod", 0, true}, {"maxPeriod", 0, true},
        {"contextSwitches", 0, true}, {"CPULoad", 0, true},
    };
    {
        DURVModule module("cam", true, true);
        ASSERT_EQ(module.NbProperties(), 8);
        EXPECT_EQ(module.nbStandardProperties, 8);
        // No other property exists yet, so the last standard property is also the last in the
        // list.
        EXPECT_EQ(module.lastStandardProperty, module.properties.Last());
        EXPECT_EQ(module.processorProperty, module.Property(0));
        EXPECT_EQ(module.cpuLoadProperty, module.Property(7));
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(expected[i].name);
            DURVProperty& property = *module.Property(i);
            EXPECT_EQ(property.ShortName(), DURVStackedString<40>(expected[i].name));
            EXPECT_EQ(property.Name(), "cam." + DURVStackedString<40>(expected[i].name));
            EXPECT_TRUE(host.HasSymbol(property.Name().data));
            // The value is preset to 99, so a Get that wrote nothing would not match any default.
            long value = 99;
            property.Get(value);
            EXPECT_EQ(value, expected[i].value);
            EXPECT_EQ(property.IsMutable(), !expected[i].readOnly);
        }
        EXPECT_TRUE(DURVModule::PeriodicPropertyDefinition.defaultValue->type == PropertyBool);
    }
    // The destructor gives every registered name back.
    for (Expected const& e : expected)
        EXPECT_FALSE(host.HasSymbol(std::string("cam.") + e.name)) << e.name;
}

TEST_F(DURVModuleTest, FailedConstructionUndoesWhatItRegistered) {
    // Taking "cam.counter" before construction makes the second standard property fail to
    // register.
    ASSERT_TRUE(host.AddSymbol("cam.counter", nullptr));
    EXPECT_EQ(ThrownBy([] { DURVModule module("cam", true, true); }), DURVPrivate::ModuleError);
    // The constructor throws, and "cam.processor", which it had already registered, is given back.
    EXPECT_FALSE(host.HasSymbol("cam.processor"));
    std::vector<std::string> reports = TakeReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "module cam: Can't create property cam.counter. The symbol already "
                              "exists.");
}

TEST_F(DURVModuleTest, PerformanceFiguresSumTheThreadsRounded) {
    struct Case {
        std::vector<int> figures;
        long contextSwitches;
        long cpuLoad;
    };
    // The expected figures match the threads' sum divided by 100 and rounded to nearest, with 50
    // rounding up. For {149, 0}, switches 149 gives 1 and load 298 gives 3; for {49}, 49 gives 0
    // and 98 gives 1; no threads gives 0.
    Case const cases[] = {
        {{149, 0}, 1, 3}, {{50}, 1, 1}, {{49}, 0, 1}, {{24}, 0, 0}, {{}, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.figures.size());
        DURVModule module("cam", true, false);
        // Each int builds one FakeThread through its explicit constructor, since the range
        // constructor initialises elements directly.
        std::vector<FakeThread> threads(c.figures.begin(), c.figures.end());
        for (FakeThread& thread : threads)
            module.threads.Append(&thread);
        long value = -1;
        module.contextSwitchesProperty->Get(value);
        EXPECT_EQ(value, c.contextSwitches);
        DURVModule::Get(module, *module.cpuLoadProperty, value);
        EXPECT_EQ(value, c.cpuLoad);
        // The thread objects are destroyed before the module, so the list is emptied while its
        // pointers are still valid.
        module.threads.Clear();
    }
}

TEST_F(DURVModuleTest, ProcessorGoesToEveryThread) {
    DURVModule module("cam", false, true);
    FakeThread first;
    FakeThread second;
    module.threads.Append(&first);
    module.threads.Append(&second);
    // Writing the processor property hands the value to each thread in the module's list through
    // SetProcessor.
    module.processorProperty->Set(3L);
    EXPECT_EQ(first.Processor(), 3);
    EXPECT_EQ(second.Processor(), 3);
    module.threads.Clear();
}

class SpecialPropertyTest : public ModuleTest {
protected:
    SpecialPropertyTest() {
        input =
            static_cast<DURVInputImplementation*>(module.NewInput(InputDefinition("in"), nullptr));
        // The output's name contains a dot, so finding the element behind a special property such
        // as "a.b.fifosize" cannot rely on splitting at the first dot.
        output = static_cast<DURVOutputImplementation*>(
            module.NewOutput(OutputDefinition("a.b", 4, 4), "a.b"));
    }

    // The number of slots the output's fifo monitor has at present.
    int SlotCount() { return output->monitor->slots.count; }

    DURVModule module{"cam", false, false};
    DURVModule upstream{"up", false, false};
    DURVInputImplementation* input;
    DURVOutputImplementation* output;
};

TEST_F(SpecialPropertyTest, OutputPropertiesReachAnOutputWhoseNameHasDots) {
    module.Property("a.b.subsampling")->Set(3L);
    // The new subsampling reaches both the output's definition and its monitor.
    EXPECT_EQ(output->definition.outputSubsampling, 3);
    EXPECT_EQ(output->monitor->outputSubsampling, 3);
    // "periodic" may not change while the module runs.
    EXPECT_EQ(ThrownBy([&] { module.Property("a.b.periodic")->Set(true); }),
              DURVPrivate::ModuleError);
    EXPECT_EQ(output->periodic, 0);
    // Stopping the module lets the periodic property change, from 0 to 1.
    module.SetStartedState(false);
    module.Property("a.b.periodic")->Set(true);
    EXPECT_EQ(output->periodic, 1);
}

TEST_F(SpecialPropertyTest, AnOutputDefinedWithNoSubsamplingPublishesEveryWrite) {
    // Both a zero and a negative subsampling are tried; each case gives its output a different
    // second name ("none0", "none2").
    for (int subsampling : {0, -2}) {
        SCOPED_TRACE(subsampling);
        auto& made = *static_cast<DURVOutputImplementation*>(
            module.NewOutput(OutputDefinition("none", 4, 4, subsampling),
                             ("none" + std::to_string(-subsampling)).c_str()));
        for (int write = 0; write < 2; ++write) {
            DURVFastIOSlotItem* slot = made.monitor->StartWriting();
            ASSERT_NE(slot, nullptr);
            made.monitor->PublishStep(slot, false);
            // No write is skipped: each of the two writes ends published.
            EXPECT_EQ(slot->value.state, Published);
        }
    }
}

TEST_F(SpecialPropertyTest, FifoSizeChangesOnlyWhileStopped) {
    module.Property("a.b.fifosize")->Set(8L);
    std::vector<HostKernel::ReportEntry> reports = TakeEntries();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text,
              "module cam: Cannot change the output fifo sizes while module is running.");
    // The refusal is reported with severity 2 and level 0.
    EXPECT_EQ(reports[0].severity, 2);
    EXPECT_EQ(reports[0].level, 0);
    long value = 0;
    module.Property("a.b.fifosize")->Get(value);
    // The property keeps the refused value 8 while the monitor still has 4 slots.
    EXPECT_EQ(value, 8);
    EXPECT_EQ(SlotCount(), 4);

    // Once stopped, the new size reaches both the monitor and the definition, with no report.
    module.SetStartedState(false);
    module.Property("a.b.fifosize")->Set(6L);
    EXPECT_EQ(SlotCount(), 6);
    EXPECT_EQ(output->definition.fifoSize, 6);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(SpecialPropertyTest, InputSubsamplingAndReaderTypeFollowTheConnection) {
    DURVOutputImplementation& source = *static_cast<DURVOutputImplementation*>(
        upstream.NewOutput(OutputDefinition("out"), nullptr));
    ASSERT_TRUE(host.Attach(source, *input));
    // The reader index selects this input's entries in the source monitor, such as bit r of
    // blockingReaders.
    int const r = input->readerIndex.load();
    module.Property("in.subsampling")->Set(5L);
    EXPECT_EQ(input->definition.subsampling, 5);
    // The new subsampling updates this reader's entry in the source monitor.
    EXPECT_EQ(source.monitor->readerBytes[r], 4);

    module.Property("in.readerType")->Set(static_cast<long>(NeverSkippingReader));
    EXPECT_EQ(input->definition.readerType, NeverSkippingReader);
    // Switching to NeverSkippingReader marks this reader as blocking in the source monitor.
    EXPECT_NE(source.monitor->blockingReaders & (1u << r), 0u);
    host.Detach(source, *input);
}

TEST_F(SpecialPropertyTest, LeavingTheBlockingTypeWakesAWriterWaitingForTheReader) {
    DURVOutputImplementation& source = *static_cast<DURVOutputImplementation*>(
        upstream.NewOutput(OutputDefinition("out", 1, 1), nullptr));
    ASSERT_TRUE(host.Attach(source, *input));
    module.Property("in.readerType")->Set(static_cast<long>(NeverSkippingReader));
    DURVFastIOSlotItem* first = source.monitor->StartWriting();
    ASSERT_NE(first, nullptr);
    source.monitor->PublishStep(first, false);
    // The one slot is unread by the blocking reader: the writer waits, with no rescans.
    auto writer = RunAsync([&] { return source.monitor->StartWriting(); });
    // Waits until the host has seen the writer block before changing the type, so the change must
    // wake a writer that is already waiting.
    ASSERT_TRUE(host.Events().AwaitBlockedWaits(1, GenerousWaitMicroseconds));
    module.Property("in.readerType")->Set(static_cast<long>(FifoReader));
    ASSERT_TRUE(Finishes(writer));
    DURVFastIOSlotItem* taken = writer.get();
    ASSERT_NE(taken, nullptr);
    // The slot is published so the writer's step completes before the reader is detached.
    source.monitor->PublishStep(taken, true);
    host.Detach(source, *input);
}

TEST_F(SpecialPropertyTest, RefusedReaderTypesAreReportedAndUndone) {
    struct Case {
        int current;
        long requested;
        char const* text;
    };
    // Fifo to Sampling or Wait4Next is refused, and so is Sampling to Fifo; Wait4Next to Wait4Next
    // goes through with no report.
    Case const cases[] = {
        {FifoReader, SamplingReader,
         "Bad parameter: The input cam.in cannot be switched to SamplingReader or "
         "Wait4NextReader."},
        {FifoReader, Wait4NextReader,
         "Bad parameter: The input cam.in cannot be switched to SamplingReader or "
         "Wait4NextReader."},
        {SamplingReader, FifoReader,
         "Bad parameter: The input cam.in is a SamplingReader or Wait4NextReader and cannot be "
         "switched to FifoReader, NeverSkippingReader or LastOrNextReader"},
        {Wait4NextReader, Wait4NextReader, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.requested);
        // The definition and the property are both set directly to the starting type, without a
        // Set, so each case starts from a known state.
        input->definition.readerType = c.current;
        input->readerTypeProperty->IntegerValue() = c.current;
        input->readerTypeProperty->Set(c.requested);
        std::vector<HostKernel::ReportEntry> reports = TakeEntries();
        if (c.text == nullptr) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, c.text);
        EXPECT_EQ(reports[0].severity, 2);
        // A refused switch is reported with severity 2 and level 1, and both the property and the
        // definition go back to the starting type.
        EXPECT_EQ(reports[0].level, 1);
        long value = -1;
        input->readerTypeProperty->Get(value);
        EXPECT_EQ(value, c.current);
        EXPECT_EQ(input->definition.readerType, c.current);
    }
}

// The engine's time module with its action "refreshInputProperties", served as "Engine.time"
// for its life.
class EngineTimeModule {
public:
    using Handler = void (*)(DURVModule*, int, char const*);

    // Builds the action that calls the given handler, adds it to the "Engine" module, and
    // registers that module as the symbol "Engine.time"; the destructor removes the symbol.
    EngineTimeModule(HostKernel& kernel, Handler handler)
        : host(kernel), refresh{"refreshInputProperties", new DURVActionFunction{nullptr, handler},
                                true} {
        engine.NewAction(refresh, nullptr);
        EXPECT_TRUE(host.AddSymbol("Engine.time", &engine));
    }
    ~EngineTimeModule() { host.UnregisterSymbol("Engine.time"); }

private:
    HostKernel& host;
    DURVActionDefinition refresh;
    DURVModule engine{"Engine", false, false};
};

// The parameter text passed to the most recent call of RememberRefresh.
std::string refreshedInput;

void RememberRefresh(DURVModule*, int, char const* parameter) {
    refreshedInput = parameter;
}

TEST_F(SpecialPropertyTest, ReaderTypeChangeAsksTheEngineTimeModuleToRefresh) {
    EngineTimeModule const time(host, RememberRefresh);
    refreshedInput.clear();
    // The switch to LastOrNextReader calls the time module's refresh action with the input's full
    // name.
    input->readerTypeProperty->Set(static_cast<long>(LastOrNextReader));
    EXPECT_EQ(refreshedInput, "cam.in");
}

// What the time module's refresh action saw of the owner's locks, in the engine's call.
struct RefreshSeen {
    // called is set by the handler; the other two fields record whether the calling thread held
    // each of the owner's locks during that call.
    bool called = false;
    bool ioHeld = false;
    bool valueHeld = false;
};
RefreshSeen refreshSeen;
// The module whose locks RecordOwnerLocks inspects; it is set by the test before any Set.
DURVModule* refreshedOwner = nullptr;
DURVProperty* readerTypeOfCallback = nullptr;

void RecordOwnerLocks(DURVModule*, int, char const*) {
    refreshSeen = {true, refreshedOwner->ioLock.HeldByCurrentThread(),
                   refreshedOwner->valueLock.HeldByCurrentThread()};
}

// A set callback that changes the reader type while another property's Set is under way.
void SetReaderTypeFromACallback(DURVProperty&) {
    readerTypeOfCallback->Set(static_cast<long>(LastOrNextReader));
}

// The engine's call runs with neither of the owner's locks held by the calling thread, however
// many levels of them it held before the Set; afterwards it holds as many as before.
TEST_F(SpecialPropertyTest, ReaderTypeRefreshRunsWithoutAnyLevelOfTheOwnerLocks) {
    EngineTimeModule const time(host, RecordOwnerLocks);
    DURVPropertyDefinition const triggerDefinition =
        PropertyDefinition("trigger", new DURVPropertyValue(0L));
    DURVProperty& trigger = *module.NewProperty(triggerDefinition, nullptr);
    trigger.SetSetCallback(SetReaderTypeFromACallback);
    refreshedOwner = &module;
    readerTypeOfCallback = input->readerTypeProperty;
    auto setReaderType = [&] {
        input->readerTypeProperty->Set(static_cast<long>(LastOrNextReader));
    };
    // Each case holds ioLock and valueLock to some depth before the Set; the last case reaches the
    // reader-type change through another property's set callback.
    struct Case {
        char const* what;
        int ioLevels;
        int valueLevels;
        std::function<void()> set;
    } const cases[] = {
        {"a Set", 0, 0, setReaderType},
        {"component code under ioLock", 2, 0, setReaderType},
        {"component code under both locks", 1, 1, setReaderType},
        {"a callback that sets another property", 0, 0, [&] { trigger.Set(1L); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        refreshSeen = {};
        // ioLock is taken before valueLock and released after it, the same order the module's
        // locked reads use.
        for (int i = 0; i < c.ioLevels; ++i)
            module.ioLock.Lock();
        for (int i = 0; i < c.valueLevels; ++i)
            module.valueLock.Lock();
        c.set();
        // After the Set the depths are back to what the case took, even though the refresh call
        // ran with neither lock held.
        EXPECT_EQ(module.ioLock.Depth(), c.ioLevels);
        EXPECT_EQ(module.valueLock.Depth(), c.valueLevels);
        for (int i = 0; i < c.valueLevels; ++i)
            module.valueLock.Release();
        for (int i = 0; i < c.ioLevels; ++i)
            module.ioLock.Release();
        EXPECT_TRUE(refreshSeen.called);
        EXPECT_FALSE(refreshSeen.ioHeld);
        EXPECT_FALSE(refreshSeen.valueHeld);
    }
}

TEST_F(SpecialPropertyTest, UnknownElementOfASpecialPropertyIsAnError) {
    DURVProperty* orphan =
        module.NewSpecialProperty(DURVModule::FifoSizePropertyDefinition, "gone.fifosize");
    orphan->SetSetCallback(DURVModule::SetOutputFifoSizeProperty);
    // Stopped, because a fifo-size change while running is refused before the output is looked up.
    module.SetStartedState(false);
    EXPECT_EQ(ThrownBy([&] { orphan->Set(2L); }), DURVPrivate::ModuleError);
    // The failed lookup throws ModuleError and reports the unknown output by the name taken from
    // the property.
    EXPECT_EQ(TakeReports().back(), "Trying to access unknown output gone of module cam");
}

} // namespace

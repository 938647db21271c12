// The Dynamic passes left to the outermost level of a thread: a Set that returned has its pass
// run whatever the levels around it do afterwards.
#include <gtest/gtest.h>

#include "component_fixture.h"
#include "durv_wait_results.h"

namespace {

using DeferredPassesTest = ComponentFixture;

// A stopped component whose pass adds the input "extra" while its mode is "x".
void AddsExtraInX(ProbeComponent& component) {
    component.onDynamic = [](ProbeComponent& self) {
        if (ModeOf(self) == "x")
            self.NewInput(0, "extra");
    };
}

// The component whose mode the set-callback below sets before it raises.
DURVComponent* modeTarget = nullptr;

void SetTargetModeThenRaise(DURVProperty&) {
    SetMode(*modeTarget, "x");
    throw DURVPrivate::ModuleError;
}

// A set-callback of a sets c's mode, then raises: a's Set raises, c's returned.
TEST_F(DeferredPassesTest, SetUnderASetThatRaisesHasItsPass) {
    ProbeComponent* a = Make("a");
    ProbeComponent* c = Make("c");
    AddsExtraInX(*c);
    modeTarget = c;
    a->Property("gain")->SetSetCallback(SetTargetModeThenRaise);
    int const aPasses = a->dynamics.load();

    EXPECT_THROW(a->Set(*a->Property("gain"), 2L), int);

    EXPECT_EQ(ModeOf(*c), "x");
    EXPECT_EQ(c->dynamics.load(), 1);
    EXPECT_TRUE(c->HasInput("extra"));
    EXPECT_EQ(a->dynamics.load(), aPasses) << "the Set that raised runs no pass";
}

// On one output, a sequential Core sets c's mode, then a later Core times out: the writer gets
// the time-out, and c's pass still runs.
TEST_F(DeferredPassesTest, SetFromASequentialCoreBeforeALaterCoreRaisesHasItsPass) {
    DURVModule writer("writer", false, false);
    DURVOutput& out = Upstream(writer, "out");
    ProbeComponent* setter = Make("setter");
    ProbeComponent* late = Make("late");
    ProbeComponent* c = Make("c");
    AddsExtraInX(*c);
    setter->onCore = [c](ProbeComponent& self) {
        DURVInput& input = *self.Input("in");
        if (self.StartReading(input) != nullptr)
            self.StopReading(input);
        SetMode(*c, "x");
    };
    late->onCore = [](ProbeComponent&) { throw DURVPrivate::WaitTimeout; };
    ASSERT_TRUE(host.Attach(out, *setter->Input("in")));
    ASSERT_TRUE(host.Attach(out, *late->Input("in")));
    setter->Start();
    late->Start();

    EXPECT_THROW(Write(out, 1), int);

    EXPECT_EQ(ModeOf(*c), "x");
    EXPECT_EQ(c->dynamics.load(), 1);
    EXPECT_TRUE(c->HasInput("extra"));
    for (ProbeComponent* reader : {setter, late}) {
        reader->Shutdown();
        host.Detach(out, *reader->Input("in"));
    }
}

} // namespace

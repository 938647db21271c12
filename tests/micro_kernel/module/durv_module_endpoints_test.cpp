// The module's steps on its inputs and outputs: leaving a read, with the acknowledgement of a
// reconnection, and running the sequential components downstream of an output.
#include <gtest/gtest.h>
#include <memory>

#include "async_run.h"
#include "durv_io_fixture.h"
#include "durv_module_read_steps.h"
#include "durv_output_sequential.h"
#include "durv_test_module.h"
#include "durv_thrown_by.h"
#include "host_reports.h"

namespace {

// The camera module and the kill event are shared by the derived fixture, which hands the event to
// the output it makes.
class EndpointStepsTest : public HostReportsTest {
protected:
    TestModule camera{"cam"};
    DURVEvent kill{false, nullptr};
};

// ExitStartReading clears insideStartReading and sets acknowledgeEvent only while a reconnection
// is raised and no slot is held. Wait(0) returning -3 means the event was not set.
TEST_F(EndpointStepsTest, ExitStartReadingAcknowledgesOnlyWithNothingHeld) {
    auto input = MakeInput(camera, "in", FifoReader);
    input->insideStartReading = 1;
    DURVPrivate::ExitStartReading(*input);
    EXPECT_EQ(input->insideStartReading, 0);
    EXPECT_EQ(input->acknowledgeEvent.Wait(0), -3);

    input->reconnecting.Raise();
    input->heldCount = 1;
    input->insideStartReading = 1;
    DURVPrivate::ExitStartReading(*input);
    EXPECT_EQ(input->acknowledgeEvent.Wait(0), -3) << "a held slot comes first";

    input->heldCount = 0;
    // With an interrupt pending, the acknowledgement also consumes the interrupt. The call then
    // blocks until the reconnection is lowered, which is why it runs on another thread.
    input->interruptEvent.Set();
    auto reader = RunAsync([&] { DURVPrivate::ExitStartReading(*input); });
    ASSERT_EQ(input->acknowledgeEvent.Wait(GenerousWaitMicroseconds), 0);
    EXPECT_EQ(input->interruptEvent.Wait(0), -3);
    EXPECT_TRUE(StillRunning(reader)) << "waits for the engine to finish";
    input->reconnecting.Lower();
    ASSERT_TRUE(Finishes(reader));
    EXPECT_EQ(input->insideStartReading, 0);
}

class SequentialComponentsTest : public EndpointStepsTest {
protected:
    // Connect appends the input straight to the output's connected list, with no host attach.
    void Connect(DURVInputImplementation& input) { output->connectedInputs.Append(&input); }

    std::unique_ptr<DURVOutputImplementation> output =
        MakeOutput(camera, "out", DURVType::Integer32, 2, kill);
};

// A threaded reader gets no cycle, and no state is published for it.
TEST_F(SequentialComponentsTest, ThreadedReadersAreNotCalled) {
    TestModule viewer("viewer", true);
    auto input = MakeInput(viewer, "in", FifoReader);
    Connect(*input);
    DURVPrivate::CallSequentialComponents(*output);
    EXPECT_EQ(viewer.sequentialCycles, 0);
    EXPECT_EQ(host.ComponentState("viewer"), -1);
}

// Only the filter changes its flags, so only its state, 8, is published. The quiet reader still
// runs one cycle.
TEST_F(SequentialComponentsTest, AStateChangeIsPublishedOncePerWrite) {
    TestModule filter("filter", false);
    TestModule quiet("quiet", false);
    auto filterInput = MakeInput(filter, "in", FifoReader);
    auto quietInput = MakeInput(quiet, "in", FifoReader);
    Connect(*filterInput);
    Connect(*quietInput);
    filter.sequentialCore = [&](DURVInput& input) {
        EXPECT_EQ(&input, filterInput.get());
        filter.state = filter.state | 8;
    };
    DURVPrivate::CallSequentialComponents(*output);
    EXPECT_EQ(host.ComponentState("filter"), 8);
    EXPECT_EQ(host.ComponentState("quiet"), -1) << "unchanged flags are not published";
    EXPECT_EQ(quiet.sequentialCycles, 1);
    DURVPrivate::CallSequentialComponents(*output);
    EXPECT_EQ(filter.sequentialCycles, 2);
}

// The exception from the first component escapes, so the later component is not cycled. TryLock
// succeeding shows that outputMutex was released on the way out.
TEST_F(SequentialComponentsTest, AThrowingCycleStopsTheRoundAndFreesTheLock) {
    TestModule failing("failing", false);
    TestModule later("later", false);
    auto failingInput = MakeInput(failing, "in", FifoReader);
    auto laterInput = MakeInput(later, "in", FifoReader);
    Connect(*failingInput);
    Connect(*laterInput);
    failing.sequentialCore = [](DURVInput&) { throw -5; };
    EXPECT_EQ(ThrownBy([&] { DURVPrivate::CallSequentialComponents(*output); }), -5);
    EXPECT_EQ(later.sequentialCycles, 0);
    ASSERT_TRUE(output->outputMutex.TryLock());
    output->outputMutex.Release();
}

} // namespace

// What a failed allocation leaves behind: no lock held, and structures as they were. Each call
// under test is run with a failure at each of its allocations in turn.
#include <gtest/gtest.h>

#include "component_fixture.h"
#include "durv_allocation_failure.h"
#include "durv_fastio.h"

namespace {

using AllocationFailureTest = ComponentFixture;

// Fails when the mutex is still held. Only this thread runs the code under test, so a held
// mutex was left by it: it is released, so that the test goes on instead of hanging.
void ExpectFree(DURVMutex& mutex, char const* what) {
    if (mutex.TryLock()) {
        mutex.Release();
        return;
    }
    ADD_FAILURE() << what << " left locked";
    mutex.Release();
}

TEST_F(AllocationFailureTest, ResetFifoSizeKeepsTheSlotsAndReleasesTheMutex) {
    DURVEvent kill(false, nullptr);
    DURVIOMonitorImplementation fifo(&kill, nullptr, 2, 1);
    auto check = [&](long n, bool failed) {
        SCOPED_TRACE(n);
        ExpectFree(fifo.mutex, "the FIFO mutex");
        // A failed attempt leaves the two slots; the one that succeeds replaces them.
        EXPECT_EQ(fifo.slots.count, failed ? 2 : 5);
    };
    EXPECT_GE(AllocationFailure::AtEachAllocation([&] { fifo.ResetFifoSize(5); }, check), 5);
}

TEST_F(AllocationFailureTest, ShutdownReleasesTheOutputAndFifoMutexes) {
    ProbeComponent* source = Make("src");
    ProbeComponent* reader = Make("dst");
    ASSERT_TRUE(host.Attach(*source->Output(0), *reader->Input(0)));
    auto& output = static_cast<DURVOutputImplementation&>(*source->Output(0));
    auto& input = static_cast<DURVInputImplementation&>(*reader->Input(0));
    auto check = [&](long n, bool) {
        SCOPED_TRACE(n);
        ExpectFree(output.outputMutex, "outputMutex");
        ExpectFree(output.monitor->mutex, "the FIFO mutex");
        ExpectFree(input.inputMutex, "inputMutex");
    };
    // At least the copy of the reader list under outputMutex allocates.
    EXPECT_GE(AllocationFailure::AtEachAllocation([&] { source->Shutdown(); }, check), 1);
    EXPECT_FALSE(input.reconnecting.IsRaised());
    host.Detach(output, input);
}

} // namespace

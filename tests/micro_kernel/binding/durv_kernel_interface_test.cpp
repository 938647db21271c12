// Slot positions of the kernel interface and the forwarders that reach them.
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "host_kernel.h"
#include "virtual_slot.h"

namespace {

using K = DURVKernelInterface;

// Each index is pinned because the engine reaches this interface by slot number. Slots missing
// from the table are not checked here.
TEST(DURVKernelInterface, OperationsSitInTheirSlots) {
    struct Case {
        char const* name;
        int slot;
        int actual;
    };
    // Overloaded members such as Attach and Record need a static_cast to choose the member pointer
    // passed to SlotOf.
    Case const cases[] = {
        {"BeginStructureChange", 0, SlotOf(&K::BeginStructureChange)},
        {"EndStructureChange", 1, SlotOf(&K::EndStructureChange)},
        {"GetKeysState", 13, SlotOf(&K::GetKeysState)},
        {"FindSymbol", 18, SlotOf(&K::FindSymbol)},
        {"UnregisterSymbol", 21, SlotOf(&K::UnregisterSymbol)},
        {"LockSymbols", 22, SlotOf(&K::LockSymbols)},
        {"UnlockSymbols", 23, SlotOf(&K::UnlockSymbols)},
        {"RegisterInput", 24, SlotOf(&K::RegisterInput)},
        {"RegisterOutput", 25, SlotOf(&K::RegisterOutput)},
        {"RegisterProperty", 26, SlotOf(&K::RegisterProperty)},
        {"RegisterAction", 27, SlotOf(&K::RegisterAction)},
        {"SignalNewModuleOutput", 29, SlotOf(&K::SignalNewModuleOutput)},
        {"SignalInputRemoval", 30, SlotOf(&K::SignalInputRemoval)},
        {"SignalOutputRemoval", 31, SlotOf(&K::SignalOutputRemoval)},
        {"SignalNewComponentOutput", 32, SlotOf(&K::SignalNewComponentOutput)},
        {"SignalNewComponentInput", 33, SlotOf(&K::SignalNewComponentInput)},
        {"SignalComponentState", 34, SlotOf(&K::SignalComponentState)},
        {"InitVirtualClockTime", 36, SlotOf(&K::InitVirtualClockTime)},
        {"GetVirtualClockTimebaseX", 40, SlotOf(&K::GetVirtualClockTimebaseX)},
        {"RegisterHMIKeysListener", 53, SlotOf(&K::RegisterHMIKeysListener)},
        {"UnregisterHMIKeysListener", 54, SlotOf(&K::UnregisterHMIKeysListener)},
        {"InitializeSession", 57, SlotOf(&K::InitializeSession)},
        {"Copy", 61, SlotOf(&K::Copy)},
        {"SetRecording", 63, SlotOf(&K::SetRecording)},
        {"RenameComponent", 69, SlotOf(&K::RenameComponent)},
        {"Attach(names)", 70,
         SlotOf(static_cast<bool (K::*)(char const*, char const*)>(&K::Attach))},
        {"Attach2", 71, SlotOf(&K::Attach2)},
        {"Attach(objects)", 72,
         SlotOf(static_cast<bool (K::*)(DURVOutput&, DURVInput&)>(&K::Attach))},
        {"Detach", 73, SlotOf(&K::Detach)},
        {"ComponentMainThread", 74, SlotOf(&K::ComponentMainThread)},
        {"ModuleThread", 75, SlotOf(&K::ModuleThread)},
        {"ComponentThread", 76, SlotOf(&K::ComponentThread)},
        {"CoreFunction", 77, SlotOf(&K::CoreFunction)},
        {"Component", 78, SlotOf(&K::Component)},
        {"Property", 79, SlotOf(&K::Property)},
        {"Exit", 83, SlotOf(&K::Exit)},
        {"UnloadCoreFunction", 95, SlotOf(&K::UnloadCoreFunction)},
        {"Report", 96, SlotOf(&K::Report)},
        {"Record(five)", 100,
         SlotOf(static_cast<bool (K::*)(char const*, char const*, char const*, bool, bool)>(
             &K::Record))},
        {"GetState", 101, SlotOf(&K::GetState)},
        {"IsPaused", 103, SlotOf(&K::IsPaused)},
        {"TimeSpeed", 106, SlotOf(&K::TimeSpeed)},
        {"TimeState", 107, SlotOf(&K::TimeState)},
        {"SetTimeAdapt", 111, SlotOf(&K::SetTimeAdapt)},
        {"SignalFifoOverflow", 113, SlotOf(&K::SignalFifoOverflow)},
        {"CheckLevel", 116, SlotOf(&K::CheckLevel)},
        {"RegisterClock", 119, SlotOf(&K::RegisterClock)},
        {"UnregisterClock", 120, SlotOf(&K::UnregisterClock)},
        {"GetSystemAccurateTiming", 121, SlotOf(&K::GetSystemAccurateTiming)},
        {"GetAbsoluteTimeSpeed", 122, SlotOf(&K::GetAbsoluteTimeSpeed)},
        {"SetAbsoluteTimeSpeed", 123, SlotOf(&K::SetAbsoluteTimeSpeed)},
        {"CurrentTime", 128, SlotOf(&K::CurrentTime)},
        {"TimeStateCondition", 130, SlotOf(&K::TimeStateCondition)},
        {"LockTimeMonitor", 131, SlotOf(&K::LockTimeMonitor)},
        {"ReleaseTimeMonitor", 132, SlotOf(&K::ReleaseTimeMonitor)},
        {"GetNbFifoOverflows", 135, SlotOf(&K::GetNbFifoOverflows)},
        {"Previous", 140, SlotOf(&K::Previous)},
        {"Go2Index", 142, SlotOf(&K::Go2Index)},
        {"Record()", 145, SlotOf(static_cast<bool (K::*)()>(&K::Record))},
        {"GetBoolProperty", 146, SlotOf(&K::GetBoolProperty)},
        {"GetIntegerProperty", 147, SlotOf(&K::GetIntegerProperty)},
        {"GetFloatProperty", 148, SlotOf(&K::GetFloatProperty)},
        {"GetGlobalConfigValue", 151, SlotOf(&K::GetGlobalConfigValue)},
        {"About", 153, SlotOf(&K::About)},
        {"GlobalOSMutex", 157, SlotOf(&K::GlobalOSMutex)},
        {"Release", 159, SlotOf(&K::Release)},
        {"GetEventService", 160, SlotOf(&K::GetEventService)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.slot);
    }
    // GetEventService must stay the last slot: one past it equals DURVKernelInterfaceSlotCount, so
    // a virtual added after it fails here.
    EXPECT_EQ(SlotOf(&K::GetEventService) + 1, DURVKernelInterfaceSlotCount);
}

TEST(EngineEventService, OperationsSitInTheirSlots) {
    // Slots 0, 1 and 4 of the event service are not checked.
    EXPECT_EQ(SlotOf(&EngineEventService::SetTrigger), 2);
    EXPECT_EQ(SlotOf(&EngineEventService::ResetTrigger), 3);
    EXPECT_EQ(SlotOf(&EngineEventService::Wait), 5);
}

// Each forwarder reaches the operation of its name: the host names the slot it was asked for.
TEST(DURVKernelForwarders, ReachTheirSlot) {
    HostKernel host;
    // Echo is turned off before binding. The reports are still recorded, since the loop below
    // reads them back.
    host.SetEcho(false);
    host.Install();
    struct Case {
        std::function<void()> call;
        char const* expected;
    };
    // Some forwarders reach an operation under another name. StartRecording goes to SetRecording
    // at 63, RunComponent to StartComponent at 66, and SynchClockCurrentTime to slot 38. The text
    // therefore checks the slot each forwarder picked, not its own name.
    Case const cases[] = {
        {[] { DURV::GetKeysState(); }, "GetKeysState (slot 13)"},
        {[] { DURVPrivate::InitVirtualClockTime(1, 2, 3); }, "InitVirtualClockTime (slot 36)"},
        {[] { DURV::StartRecording(); }, "SetRecording (slot 63)"},
        {[] { DURV::RunComponent("c"); }, "StartComponent (slot 66)"},
        {[] { DURV::KillComponent("c"); }, "KillComponent (slot 68)"},
        {[] { DURV::Attach("o", "i"); }, "Attach (slot 70)"},
        {[] { DURV::Attach2("o", "i"); }, "Attach2 (slot 71)"},
        {[] { DURVPrivate::ComponentThread(nullptr); }, "ComponentThread (slot 76)"},
        {[] { DURV::Parse("x"); }, "Parse (slot 84)"},
        {[] { DURV::Record("a", "b", "c", true, false); }, "Record (slot 100)"},
        {[] { DURV::TimeReference(); }, "TimeReference (slot 105)"},
        {[] { DURV::GetFirstTimestamp(); }, "GetFirstTimestamp (slot 114)"},
        {[] { DURVPrivate::SynchClockCurrentTime(); }, "SynchClockCurrentTime (slot 38)"},
        {[] { DURV::Record(); }, "Record (slot 145)"},
        {[] { DURV::GlobalOSMutex(); }, "GlobalOSMutex (slot 157)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        // Clearing the reports before each call lets the size check prove that the call reached
        // exactly one unserved slot.
        host.ClearReports();
        c.call();
        auto reports = host.Reports();
        ASSERT_EQ(reports.size(), 1u);
        // This host answers every slot it does not serve with one report of this fixed text at
        // severity 2.
        EXPECT_EQ(reports[0].text, std::string(c.expected) + " is not supported by this host");
        EXPECT_EQ(reports[0].severity, 2);
    }
}

// These operations are served by the host, so they return values and add no report.
TEST(DURVKernelForwarders, ServedOperationsAnswer) {
    HostKernel host;
    host.Install();
    // The check level set on the host is what DURV::CheckLevel returns, here 2.
    host.SetCheckLevel(2);
    EXPECT_EQ(DURV::CheckLevel(), 2);
    long before = DURV::GetSystemAccurateTiming();
    // Two readings of the accurate timing never go backwards.
    EXPECT_GE(DURV::GetSystemAccurateTiming(), before);
    DURV::SetIndex();
    // A single overflow signal raises the count from 0 to 1, and a null module pointer is
    // accepted.
    DURVPrivate::SignalFifoOverflow(nullptr);
    EXPECT_EQ(DURV::GetNbFifoOverflows(), 1);
    EXPECT_TRUE(host.Reports().empty());
}

// A kernel that ends the package's binding from inside its Exit.
class ReentrantExitKernel : public HostKernel {
public:
    // Clears the package binding while its own Exit is still running. This tests how
    // DURVPrivate::Exit behaves when the kernel goes away mid-call.
    void Exit() override {
        HostKernel::Exit();
        DURVPrivate::kernel = nullptr;
    }
};

TEST(DURVPrivateExit, CallsExitThenReleaseAndUnbinds) {
    DURVPrivate::Exit(); // unbound: nothing happens
    HostKernel host;
    host.Install();
    // The public DURV::Exit calls Exit, then Release, each once, and leaves the package unbound.
    DURV::Exit();
    EXPECT_EQ(DURVPrivate::kernel, nullptr);
    EXPECT_EQ(host.ExitCalls(), 1);
    EXPECT_EQ(host.ReleaseCalls(), 1);
    // Once unbound, a second Exit does not reach the host again, so the count stays at 1.
    DURVPrivate::Exit();
    EXPECT_EQ(host.ExitCalls(), 1);

    ReentrantExitKernel unbinding;
    unbinding.Install();
    // The binding is gone by the time Exit returns, and the counts show that Release is then
    // skipped.
    DURVPrivate::Exit();
    EXPECT_EQ(unbinding.ExitCalls(), 1);
    EXPECT_EQ(unbinding.ReleaseCalls(), 0);
}

} // namespace

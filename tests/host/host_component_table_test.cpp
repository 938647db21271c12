// The stand-in engine's table of components: renames, and deletions with or without the
// symbol-table lock, under a plain and a recursive symbol-table lock.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <utility>

#include "async_run.h"
#include "component_fixture.h"
#include "symbol_lock_kinds.h"

namespace {

class HostComponentTableTest : public ComponentFixture,
                               public testing::WithParamInterface<HostSymbolLock::Kind> {
protected:
    HostComponentTableTest() : ComponentFixture(HostClock::Mode::Real, GetParam()) {}

    // A probe component that the test destroys itself.
    DURVComponent* MakeOwn(char const* name) {
        probes.Use(model.definition);
        return HostComponents::Instantiate(host, model.definition, name);
    }
};

// The engine renames a component by name again and again while it deletes components of that
// name: a rename finds the component whole or does not find it.
TEST_P(HostComponentTableTest, RenamesMeetDeletionsOfTheComponent) {
    constexpr int Rounds = 300;
    std::atomic<bool> deleting{true};
    auto renames = RunAsync([&] {
        std::pair<char const*, char const*> const steps[] = {{"cam", "cam2"}, {"cam2", "cam"}};
        while (deleting.load()) {
            for (auto const& step : steps) {
                try {
                    host.RenameComponent(step.first, step.second);
                } catch (int) {
                    // Not found: deleted, or not made yet.
                }
            }
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        DURVComponent* component = MakeOwn("cam");
        if (!component) {
            ADD_FAILURE() << "no component made";
            break;
        }
        EXPECT_TRUE(HostComponents::Destroy(host, component));
        host.ClearReports();
    }
    deleting = false;
    EXPECT_TRUE(Finishes(renames));
}

// A deletion takes the component's names out of the symbol table only once a read by name that
// holds the symbol-table lock has ended: a deletion under the lock waits for it before it begins,
// one without it goes as far as the first of the names. Neither takes again the lock it holds.
TEST_P(HostComponentTableTest, DeletionsWaitForAReadByName) {
    using Deletion = HostKernel::ComponentDeletion;
    for (Deletion deletion : {Deletion::UnderSymbolLock, Deletion::WithoutLock}) {
        bool const underLock = deletion == Deletion::UnderSymbolLock;
        SCOPED_TRACE(underLock ? "under the lock" : "without the lock");
        host.SetComponentDeletion(deletion);
        DURVComponent* component = MakeOwn("cam");
        ASSERT_NE(component, nullptr);

        host.LockSymbols();
        auto destroyed = RunAsync([&] { return HostComponents::Destroy(host, component); });
        if (underLock) {
            EXPECT_NE(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
            EXPECT_EQ(host.Component("cam"), component);
        } else {
            EXPECT_TRUE(Eventually([&] { return host.Component("cam") == nullptr; }));
        }
        EXPECT_TRUE(host.HasSymbol("cam.gain"));
        host.UnlockSymbols();

        ASSERT_TRUE(Finishes(destroyed));
        EXPECT_TRUE(destroyed.get());
        EXPECT_FALSE(host.HasSymbol("cam.gain"));
        EXPECT_FALSE(host.HasSymbol("cam.in"));
    }
}

INSTANTIATE_TEST_SUITE_P(SymbolLocks, HostComponentTableTest, SymbolLockKinds(),
                         SymbolLockKindName);

} // namespace

// Action objects: refusal while the component is not running, handler choice, renaming.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "durv_action.h"
#include "owner_double.h"
#include "virtual_slot.h"

namespace {

// Each handler call appends a line of text, so tests compare both the order and the arguments. It
// is cleared before each case.
std::vector<std::string> handled;

void Handler(DURVModule*, int index) {
    handled.push_back("plain " + std::to_string(index));
}

void HandlerWithParameter(DURVModule*, int index, char const* parameter) {
    // A null parameter is recorded as "(null)" so that a null can be told apart from an empty
    // string.
    handled.push_back("with " + std::to_string(index) + " " + (parameter ? parameter : "(null)"));
}

class DURVActionTest : public ::testing::Test {
protected:
    DURVActionTest() { handled.clear(); }

    OwnerDouble owner;
};

// With allowed false and state 0x1, both DoIt calls are refused and each one is reported, so a
// refusal does not latch. With allowed true, a dead component still runs the handler and nothing
// is reported.
TEST_F(DURVActionTest, RefusedWhileDeadUnlessAllowedWhenStopped) {
    for (bool const allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        // The third field allows running while stopped. The 4 passed to the constructor is the
        // index the handler receives, as in "plain 4".
        DURVActionDefinition definition{"reset", new DURVActionFunction{Handler, nullptr}, allowed};
        DURVActionImplementation action(definition, owner.AsModule(), 4);
        owner.state = 0x1; // dead
        owner.reports.clear();
        handled.clear();
        action.DoIt("x");
        action.DoIt("x");
        if (allowed) {
            EXPECT_EQ(handled, (std::vector<std::string>{"plain 4", "plain 4"}));
            EXPECT_TRUE(owner.reports.empty());
            continue;
        }
        EXPECT_TRUE(handled.empty());
        ASSERT_EQ(owner.reports.size(), 2u);
        EXPECT_EQ(owner.reports[0].text,
                  "This action is not allowed when the component is not running.");
        EXPECT_EQ(owner.reports[0].severity, 1);
        EXPECT_EQ(owner.reports[0].level, 0);
        // Once the state is no longer dead, the same action runs normally, even with a null
        // parameter.
        owner.state = 0x4; // started, not dead
        action.DoIt(nullptr);
        EXPECT_EQ(handled, std::vector<std::string>{"plain 4"});
    }
}

// When both handlers are set, the one taking a parameter runs even for a null parameter. A lone
// plain handler drops the parameter. An empty pair or a null function pointer calls nothing.
TEST_F(DURVActionTest, HandlerWithParameterWins) {
    struct Case {
        DURVActionFunction* function;
        char const* parameter;
        std::vector<std::string> calls;
    };
    Case const cases[] = {
        {new DURVActionFunction{Handler, HandlerWithParameter}, nullptr, {"with 2 (null)"}},
        {new DURVActionFunction{Handler, HandlerWithParameter}, "go", {"with 2 go"}},
        {new DURVActionFunction{Handler, nullptr}, "go", {"plain 2"}},
        {new DURVActionFunction{nullptr, nullptr}, "go", {}},
        {nullptr, "go", {}},
    };
    for (Case const& c : cases) {
        handled.clear();
        std::unique_ptr<DURVActionImplementation> action;
        {
            // The action keeps its own handler pair once the definition is gone.
            DURVActionDefinition const definition{"run", c.function, true};
            action = std::make_unique<DURVActionImplementation>(definition, owner.AsModule(), 2);
        }
        action->DoIt(c.parameter);
        EXPECT_EQ(handled, c.calls);
    }
}

// An old name is replaced only when it matches the whole name or the whole part before the first
// dot. So "cam" gives "front.reset", while "ca" and "camera" leave the name as it was. A null new
// name strips the part, and a null old name prefixes only a name starting with a dot. The short
// name never changes.
TEST_F(DURVActionTest, RenameMatchesTheWholeLeadingPart) {
    RenameCase const cases[] = {
        {"cam.reset", "cam", "front", "front.reset"},  {"cam.reset", "ca", "front", "cam.reset"},
        {"cam.reset", "camera", "front", "cam.reset"}, {"cam", "cam", "front", "front"},
        {"cam.reset", "cam", nullptr, ".reset"},       {".reset", nullptr, "cam", "cam.reset"},
        {"cam.reset", nullptr, "x", "cam.reset"},
    };
    DURVActionDefinition const definition{"reset", nullptr, true};
    for (RenameCase const& c : cases) {
        SCOPED_TRACE(c.fullName);
        DURVActionImplementation action(definition, owner.AsModule(), 0);
        // Both names are set directly, so each case starts from its own full name whatever the
        // constructor built.
        action.fullName = c.fullName;
        action.shortName = "reset";
        action.Rename(c.oldName, c.newName);
        EXPECT_STREQ(action.Name().data, c.renamed);
        EXPECT_STREQ(action.ShortName().data, "reset");
    }
}

// The engine calls actions through their virtual table.
TEST(DURVAction, OperationsSitInTheirSlots) {
    // Each entry ties an operation to the slot index it must occupy. Reordering the virtual
    // functions of DURVAction would change these indices.
    ExpectSlots({
        {"DoIt", 0, SlotOf(&DURVAction::DoIt)},
        {"Name", 1, SlotOf(&DURVAction::Name)},
        {"ShortName", 2, SlotOf(&DURVAction::ShortName)},
    });
}

} // namespace

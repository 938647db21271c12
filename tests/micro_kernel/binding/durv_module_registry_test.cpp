// The module registry: registration, groups and child groups, counts, enumeration, renames.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_module_registry.h"
#include "durv_string.h"
#include "virtual_slot.h"

namespace {

// One log shared by all the callbacks, in call order. RegistryTest clears it before each test.
std::vector<std::string> calls;

// The data pointer is read as the C string tag given to Define, so each entry names its
// definition.
void RecordInit(void* data) {
    calls.push_back(std::string("init ") + static_cast<char const*>(data));
}
void RecordExit(void* data) {
    calls.push_back(std::string("exit ") + static_cast<char const*>(data));
}
void RecordGroupExit() {
    calls.push_back("group exit");
}

// Factory for Instantiate. It builds a plain module under the instance name and ignores the data.
DURVModuleBase* MakeModule(char const* instanceName, void*) {
    return new DURVModuleBase(instanceName);
}

// Constructing a definition registers it in the named group, so the registry holds it afterwards.
// The tag becomes the callback data, and const_cast is needed because the constructor takes a
// non-const pointer.
DURVModuleDefinition* Define(char const* model, char const* group, char const* tag = "x") {
    return new DURVModuleDefinition(model, group, nullptr, const_cast<char*>(tag), RecordInit,
                                    RecordExit);
}

std::vector<std::string> Names(DURVModuleDefinition** definitions, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(definitions[i]->name);
    return names;
}

class RegistryTest : public testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    // Uninitialize empties the registry after every test and runs the exit callbacks of whatever
    // is left, so each test starts from nothing.
    void TearDown() override { DURVModuleManagement::Uninitialize(); }
};

using Strings = std::vector<std::string>;

TEST_F(RegistryTest, DuplicateInOneGroupIsRefusedWithItsTextAndNothingChanges) {
    Define("A", "G");
    std::string thrown;
    try {
        Define("A", "G");
    } catch (DURVStackedString<40> const& text) {
        thrown = text.data;
    }
    // A duplicate name in one group throws a DURVStackedString<40> holding this text, and the
    // group still counts 1.
    EXPECT_EQ(thrown, "Module A already referenced in the category G\n");
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules("G", false), 1);
    // The same model in a different group is allowed, so the total over all groups becomes 2.
    Define("A", "H");
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules(nullptr, false), 2);
}

TEST_F(RegistryTest, DuplicateTextOfLongNamesIsCutToItsBuffer) {
    std::string const longName(150, 'm');
    Define(longName.c_str(), "G");
    try {
        Define(longName.c_str(), "G");
        FAIL() << "no throw";
    } catch (DURVStackedString<40> const& text) {
        // The full message would be over 150 characters, but the thrown text is cut to length 99.
        EXPECT_EQ(text.length, 99);
        EXPECT_EQ(std::string(text.data, 14), "Module mmmmmmm");
    }
}

TEST_F(RegistryTest, NullNamesAreHandled) {
    char const* thrown = nullptr;
    try {
        // A null group name throws a plain C string, and no group is created.
        Define("A", nullptr);
    } catch (char const* text) {
        thrown = text;
    }
    EXPECT_STREQ(thrown, "DURVModuleGroupDefinition construction : the group name can't be NULL\n");
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups(nullptr), 0);

    // A null model name is allowed and is found by a null name lookup. A second null in the same
    // group counts as a duplicate.
    Define(nullptr, "G");
    EXPECT_NE(DURVModuleManagement::FindModule(nullptr, "G", false), nullptr);
    EXPECT_EQ(DURVModuleManagement::FindModule("A", "G", false), nullptr);
    EXPECT_THROW(Define(nullptr, "G"), DURVStackedString<40>);
    // With a null parent name, the child reference is refused. CreateNewGroup and FindGroup return
    // null for a null name.
    EXPECT_FALSE(DURVModuleManagement::ReferenceChildGroup(nullptr, "G"));
    EXPECT_EQ(DURVModuleManagement::CreateNewGroup(nullptr), nullptr);
    EXPECT_EQ(DURVModuleManagement::FindGroup(nullptr), nullptr);
}

TEST_F(RegistryTest, InitRunsAtInitializeOrAtOnceAfterIt) {
    Define("A", "G", "a");
    // Before Initialize, a new definition's init does not run.
    EXPECT_TRUE(calls.empty());
    DURVModuleManagement::Initialize(nullptr);
    EXPECT_EQ(calls, Strings{"init a"});
    // After Initialize, a new definition's init runs during its construction.
    Define("B", "G", "b");
    EXPECT_EQ(calls, (Strings{"init a", "init b"}));
}

TEST_F(RegistryTest, SecondGroupOfANameTakesOverTheFirst) {
    // The group constructor takes a name, init, exit and parent name here, as in the later uses
    // with a parent "C" or "Q".
    auto* first = new DURVModuleGroupDefinition("G", nullptr, RecordGroupExit, nullptr);
    Define("A", "G");
    Define("B", "G");
    DURVModuleManagement::ReferenceChildGroup("G", "C");
    DURVModuleManagement::ReferenceChildGroup("P", "G");

    auto* second = new DURVModuleGroupDefinition("G", nullptr, nullptr, nullptr);
    EXPECT_NE(first, second);
    // The second group named "G" takes over the first. Only the first one's exit callback runs.
    EXPECT_EQ(calls, Strings{"group exit"});
    EXPECT_EQ(DURVModuleManagement::FindGroup("G"), second);
    DURVModuleGroupDefinition* all[8];
    int const n = DURVModuleManagement::EnumerateAvailableGroups(all, 8, nullptr, false);
    EXPECT_EQ(std::count_if(all, all + n, [](auto* g) { return *g == "G"; }), 1);
    DURVModuleDefinition* found[4];
    ASSERT_EQ(DURVModuleManagement::EnumerateAvailableModules(found, 4, "G", false), 2);
    EXPECT_EQ(Names(found, 2), (Strings{"A", "B"}));
    EXPECT_STREQ(found[0]->groupName, "G");
    // The moved definitions point at the second group's name storage, not just at equal text.
    EXPECT_EQ(found[0]->groupName, second->name);
    // P's reference follows the merge instead of dangling.
    EXPECT_EQ(DURVModuleManagement::FindGroup("P")->childGroups.First()->value, second);
    // P counts itself plus its descendants: P, G and C make 3.
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("P"), 3);
}

TEST_F(RegistryTest, ChildReferenceClosingACycleIsRefused) {
    EXPECT_TRUE(DURVModuleManagement::ReferenceChildGroup("A", "B"));
    EXPECT_TRUE(DURVModuleManagement::ReferenceChildGroup("B", "C"));
    // C to A would close the cycle A, B, C, and B to B is a self-reference, so both are refused.
    EXPECT_FALSE(DURVModuleManagement::ReferenceChildGroup("C", "A"));
    EXPECT_FALSE(DURVModuleManagement::ReferenceChildGroup("B", "B"));
    DURVModuleGroupDefinition* c = DURVModuleManagement::FindGroup("C");
    // The group's own AddChildGroup refuses the cycle too, and leaves C with no children.
    EXPECT_FALSE(c->AddChildGroup(DURVModuleManagement::FindGroup("A")));
    EXPECT_EQ(c->childGroups.count, 0);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("A"), 3);
    // A group created with a parent that is its own descendant stays out of the cycle.
    new DURVModuleGroupDefinition("A", nullptr, nullptr, "C");
    // The new "A" merges into the existing A. Its parent link to C is dropped, so A still counts 3
    // and C still counts 1.
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("A"), 3);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("C"), 1);
}

TEST_F(RegistryTest, CountsAndEnumerationFollowChildGroups) {
    Define("g1", "G");
    Define("g2", "G");
    Define("g3", "G");
    Define("c1", "C");
    Define("c2", "C");
    Define("d1", "D");
    // The tree is G with g1 to g3, its child C with c1 and c2, and C's child D with d1. Other
    // holds o1 and stands alone.
    DURVModuleManagement::ReferenceChildGroup("G", "C");
    DURVModuleManagement::ReferenceChildGroup("C", "D");
    Define("o1", "Other");

    struct Case {
        char const* group;
        bool recursive;
        int count;
    };
    // A recursive count of G is 3 + 2 + 1 = 6, while a non-recursive one is 3. A null group counts
    // all 7 definitions, and an absent group gives -1.
    Case const counts[] = {
        {"G", true, 6}, {"G", false, 3}, {"C", true, 3}, {nullptr, true, 7}, {"Absent", true, -1},
    };
    for (Case const& c : counts) {
        SCOPED_TRACE(c.group ? c.group : "null");
        EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules(c.group, c.recursive), c.count);
        // With a null buffer and capacity 0, the enumeration returns the same count as
        // NumberOfReferencedModules.
        EXPECT_EQ(DURVModuleManagement::EnumerateAvailableModules(nullptr, 0, c.group, c.recursive),
                  c.count);
    }

    DURVModuleDefinition* out[8];
    // A capacity of 4 cuts the list short, in order: the group's own definitions first, then those
    // of its children, depth first.
    int n = DURVModuleManagement::EnumerateAvailableModules(out, 4, "G", true);
    EXPECT_EQ(Names(out, n), (Strings{"g1", "g2", "g3", "c1"}));
    n = DURVModuleManagement::EnumerateAvailableModules(out, 8, "G", true);
    EXPECT_EQ(Names(out, n), (Strings{"g1", "g2", "g3", "c1", "c2", "d1"}));
    // A null group walks the groups from G, so a capacity of 5 stops after c2.
    n = DURVModuleManagement::EnumerateAvailableModules(out, 5, nullptr, true);
    EXPECT_EQ(Names(out, n), (Strings{"g1", "g2", "g3", "c1", "c2"}));
    // With a real buffer, capacity 0 gives 0 instead of a count, and an absent group gives 0
    // instead of -1.
    EXPECT_EQ(DURVModuleManagement::EnumerateAvailableModules(out, 0, "G", true), 0);
    EXPECT_EQ(DURVModuleManagement::EnumerateAvailableModules(out, 8, "Absent", true), 0);

    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups(nullptr), 4);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("G"), 3);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("Absent"), -1);
    DURVModuleGroupDefinition* groups[8];
    // The recursive group enumeration lists G first, then its child C.
    n = DURVModuleManagement::EnumerateAvailableGroups(groups, 2, "G", true);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(groups[1]->name, "C");
    // Non-recursive, only G itself is listed.
    EXPECT_EQ(DURVModuleManagement::EnumerateAvailableGroups(groups, 8, "G", false), 1);

    // Lookups follow children one level deep only.
    EXPECT_NE(DURVModuleManagement::FindModule("c2", "G", true), nullptr);
    EXPECT_EQ(DURVModuleManagement::FindModule("d1", "G", true), nullptr);
    EXPECT_EQ(DURVModuleManagement::FindModule("c2", "G", false), nullptr);
    // A null group name searches every group, including D, which the recursive lookup from G
    // missed.
    EXPECT_NE(DURVModuleManagement::FindModule("d1", nullptr, false), nullptr);
}

TEST_F(RegistryTest, InstantiateSetsTheDefinitionAndNeedsAFactory) {
    static char data[] = "data";
    auto* with = new DURVModuleDefinition("M", "G", MakeModule, data, nullptr, nullptr);
    new DURVModuleDefinition("N", "G", nullptr, data, nullptr, nullptr);
    DURVModuleBase* module = DURVModuleManagement::Instantiate("cam", "M", "G");
    ASSERT_NE(module, nullptr);
    // Instantiate calls the definition's factory and stores the definition in the new module.
    EXPECT_EQ(module->definition, with);
    EXPECT_STREQ(module->name, "cam");
    delete module;
    // Without a factory, as with N, or with an absent group, Instantiate returns null.
    EXPECT_EQ(DURVModuleManagement::Instantiate("cam", "N", "G"), nullptr);
    EXPECT_EQ(DURVModuleManagement::Instantiate("cam", "M", "Absent"), nullptr);
    // A null group searches every group, and the result is the data pointer given to N.
    EXPECT_EQ(DURVModuleManagement::GetModuleDefinition("N", nullptr), data);
}

TEST_F(RegistryTest, DeletingGroupsRunsExitCallbacksAndLeavesNoReference) {
    new DURVModuleGroupDefinition("G", nullptr, RecordGroupExit, nullptr);
    Define("A", "G", "a");
    Define("B", "G", "b");
    DURVModuleManagement::ReferenceChildGroup("P", "G");
    DURVModuleManagement::RemoveGroup("G", true);
    // RemoveGroup runs each definition's exit in registration order, then the group's exit
    // callback.
    EXPECT_EQ(calls, (Strings{"exit a", "exit b", "group exit"}));
    // P's child reference to G is dropped, so P counts only itself.
    EXPECT_EQ(DURVModuleManagement::FindGroup("P")->childGroups.count, 0);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("P"), 1);

    DURVModuleDefinition* c = Define("C", "H", "c");
    // Deleting a definition takes it out of its group's list.
    delete c;
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules("H", false), 0);
}

// A definition may be listed by two entries: added to another group, twice to its own, or by a
// group's own AddModule into a child group. Emptying the registry deletes it once; removing one
// of the groups leaves it to the other.
TEST_F(RegistryTest, DefinitionListedTwiceIsDeletedOnce) {
    struct Case {
        char const* form;
        char const* otherGroup;
    };
    Case const cases[] = {{"another group", "H"}, {"its own group", "G"}, {"a child group", "C"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.form);
        calls.clear();
        DURVModuleDefinition* d = Define("D", "G", "d");
        DURVModuleManagement::ReferenceChildGroup("G", "C");
        DURVModuleGroupDefinition* other = DURVModuleManagement::FindGroup(c.otherGroup);
        if (!other)
            other = DURVModuleManagement::CreateNewGroup(c.otherGroup);
        // For the child group, the group's own AddModule is used; the other cases use the
        // management one.
        if (other == DURVModuleManagement::FindGroup("C"))
            other->AddModule(d);
        else
            DURVModuleManagement::AddModule(other, d);
        // Each form leaves D listed twice. Emptying the registry must still run its exit exactly
        // once.
        DURVModuleManagement::Uninitialize();
        EXPECT_EQ(calls, Strings{"exit d"});
    }

    calls.clear();
    DURVModuleDefinition* d = Define("D", "G", "d");
    DURVModuleManagement::AddModule(DURVModuleManagement::CreateNewGroup("H"), d);
    // D survives the removal of G because H lists it, so no exit runs.
    DURVModuleManagement::RemoveGroup("G", true);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(DURVModuleManagement::FindModule("D", "H", false), d);
    // Its groupName is moved to point at H's name storage.
    EXPECT_EQ(d->groupName, DURVModuleManagement::FindGroup("H")->name);
    DURVModuleManagement::Uninitialize();
    EXPECT_EQ(calls, Strings{"exit d"});
}

// An init that constructs a group under the name of the group being walked: the merge deletes
// that group, and the bind goes on over every definition, each init once.
void RecreatingInit(void* data) {
    // Constructing "G" again merges away the very group that Initialize is walking.
    RecordInit(data);
    new DURVModuleGroupDefinition("G", nullptr, nullptr, nullptr);
}

TEST_F(RegistryTest, InitThatRecreatesTheWalkedGroupLeavesTheBindWhole) {
    new DURVModuleDefinition("A", "G", nullptr, const_cast<char*>("a"), RecreatingInit, nullptr);
    Define("B", "G", "b");
    Define("C", "H", "c");
    DURVModuleManagement::Initialize(nullptr);
    // Every init still runs once, in order, and G keeps both of its definitions.
    EXPECT_EQ(calls, (Strings{"init a", "init b", "init c"}));
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups(nullptr), 2);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules("G", false), 2);
}

// Each throwing callback uses its own int so the thrown value identifies it.
void ThrowingInit(void*) {
    throw 7;
}
void ThrowingGroupInit() {
    throw 8;
}

// A constructor whose init throws hands no object to its caller: the registry must not keep
// listing the freed definition or group (read after free in FindModule otherwise).
TEST_F(RegistryTest, InitThatThrowsLeavesNothingFreedListed) {
    // After Initialize, a new definition's init runs at construction. Here that init throws.
    DURVModuleManagement::Initialize(nullptr);
    EXPECT_THROW(new DURVModuleDefinition("Bad", "G", nullptr, nullptr, ThrowingInit, nullptr),
                 int);
    // The throwing definition is not listed afterwards.
    EXPECT_EQ(DURVModuleManagement::FindModule("Bad", "G", false), nullptr);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules("G", false), 0);

    // AddModule hands the definition back with the exception: the group must not list it.
    DURVModuleDefinition* loose = Define("Loose", "G", "l");
    DURVModuleGroupDefinition* group = DURVModuleManagement::FindGroup("G");
    // Taking Loose out of G lets AddModule list it again, this time with an init that throws.
    group->RemoveModule(loose);
    loose->init = ThrowingInit;
    EXPECT_THROW(DURVModuleManagement::AddModule(group, loose), int);
    EXPECT_EQ(DURVModuleManagement::FindModule("Loose", "G", false), nullptr);
    EXPECT_EQ(group->definitions.count, 0);
    // No group lists Loose now, so the test frees it.
    delete loose;

    Define("A", "H", "a");
    DURVModuleManagement::ReferenceChildGroup("P", "H");
    calls.clear();
    // H's init throws after H has taken over the existing H, which holds A, and asked for parent
    // Q.
    EXPECT_THROW(new DURVModuleGroupDefinition("H", ThrowingGroupInit, RecordGroupExit, "Q"), int);
    // The old H, its definition A and both links go: A's exit runs, but no group exit does.
    EXPECT_EQ(DURVModuleManagement::FindGroup("H"), nullptr);
    EXPECT_EQ(DURVModuleManagement::FindModule("A", nullptr, false), nullptr);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("P"), 1);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups("Q"), 1);
    EXPECT_EQ(calls, Strings{"exit a"}) << "the taken-over definition goes, no group exit";
}

// AddModule of a definition that another group lists: the refusal takes back only the entry it
// made, and the definition stays the other group's, which frees it (the caller frees only what
// no group lists).
TEST_F(RegistryTest, RefusedAddModuleLeavesADefinitionListedElsewhereToItsGroup) {
    DURVModuleDefinition* y = Define("Y", "H", "y");
    DURVModuleGroupDefinition* g = DURVModuleManagement::CreateNewGroup("G");
    DURVModuleManagement::Initialize(nullptr);
    y->init = ThrowingInit;
    // Because the registry is initialized, AddModule runs Y's init immediately. The init throws,
    // and G keeps no entry for Y.
    EXPECT_THROW(DURVModuleManagement::AddModule(g, y), int);
    EXPECT_EQ(g->definitions.count, 0);
    EXPECT_EQ(DURVModuleManagement::FindModule("Y", "H", false), y);
    EXPECT_EQ(y->groupName, DURVModuleManagement::FindGroup("H")->name);
    // Y is still listed by H, so it is not deleted here.
    if (y->groupName == nullptr)
        delete y;
    // Listed twice in one group: the older entry stays.
    EXPECT_THROW(DURVModuleManagement::AddModule(DURVModuleManagement::FindGroup("H"), y), int);
    EXPECT_EQ(DURVModuleManagement::NumberOfReferencedModules("H", false), 1);
    EXPECT_EQ(y->groupName, DURVModuleManagement::FindGroup("H")->name);
}

// Makes FailingOnceInit throw one time, then behave normally after that.
bool failNextInit = false;
void FailingOnceInit(void* data) {
    if (failNextInit) {
        failNextInit = false;
        throw 9;
    }
    RecordInit(data);
}

TEST_F(RegistryTest, InitializeAfterAThrowRunsOnlyTheCallbacksNotRunYet) {
    Define("A", "G", "a");
    new DURVModuleDefinition("B", "G", nullptr, const_cast<char*>("b"), FailingOnceInit, nullptr);
    Define("C", "H", "c");
    failNextInit = true;
    // a's init runs, then b's throws. Initialize stops there, so c in H never runs.
    EXPECT_THROW(DURVModuleManagement::Initialize(nullptr), int);
    EXPECT_FALSE(DURVModuleManagement::initialized);
    EXPECT_EQ(calls, Strings{"init a"});
    Define("D", "G", "d"); // not initialized: waits for the next Initialize

    DURVModuleManagement::Initialize(nullptr);
    EXPECT_TRUE(DURVModuleManagement::initialized);
    // The retry skips a, which already ran, and runs b, d and c. It follows group order: G first,
    // then H.
    EXPECT_EQ(calls, (Strings{"init a", "init b", "init d", "init c"}));
    // A completed Initialize forgets what ran: the next one (a bind after an exit) runs all.
    calls.clear();
    DURVModuleManagement::Initialize(nullptr);
    // After a completed bind, the next Initialize runs every init again.
    EXPECT_EQ(calls, (Strings{"init a", "init b", "init d", "init c"}));
}

// An init that registers another definition during a bind: the new one's init runs at its
// registration and not again in that bind, nor in the next after the bind fails.
void RegisteringInit(void* data) {
    RecordInit(data);
    // The guard registers D only once across repeated binds.
    if (DURVModuleManagement::FindModule("D", "G", false) == nullptr)
        Define("D", "G", "d");
}

TEST_F(RegistryTest, InitOfADefinitionRegisteredDuringABindRunsOnce) {
    new DURVModuleDefinition("A", "G", nullptr, const_cast<char*>("a"), RegisteringInit, nullptr);
    new DURVModuleDefinition("B", "H", nullptr, const_cast<char*>("b"), FailingOnceInit, nullptr);
    failNextInit = true;
    EXPECT_THROW(DURVModuleManagement::Initialize(nullptr), int);
    // D is registered during the bind and its init runs at once. Then B's init throws.
    EXPECT_EQ(calls, (Strings{"init a", "init d"}));
    DURVModuleManagement::Initialize(nullptr);
    // The retry runs only b. Neither a nor d runs a second time.
    EXPECT_EQ(calls, (Strings{"init a", "init d", "init b"}));
}

// Exit callbacks that change the registry while it is emptied: each definition's exit runs
// once, a definition made meanwhile goes too, and nothing freed stays listed.
enum class ExitWork { DeleteSibling, RegisterInItsGroup, RegisterElsewhere, RemoveOtherGroup };
// Chooses what WorkingExit does while the registry is being emptied.
ExitWork exitWork;
DURVModuleDefinition* sibling = nullptr;

void WorkingExit(void* data) {
    RecordExit(data);
    switch (exitWork) {
    case ExitWork::DeleteSibling:
        delete sibling;
        break;
    case ExitWork::RegisterInItsGroup:
        Define("L", "G", "late");
        break;
    case ExitWork::RegisterElsewhere:
        Define("L", "Late", "late");
        break;
    case ExitWork::RemoveOtherGroup:
        DURVModuleManagement::RemoveGroup("H", true);
        break;
    }
}

TEST_F(RegistryTest, ExitThatChangesTheRegistryWhileItIsEmptied) {
    struct Case {
        char const* name;
        ExitWork work;
        Strings exits;
    };
    Case const cases[] = {
        {"deletes a sibling", ExitWork::DeleteSibling, {"exit a", "exit b", "exit c"}},
        {"registers in its group",
         ExitWork::RegisterInItsGroup,
         {"exit a", "exit b", "exit c", "exit late"}},
        {"registers elsewhere",
         ExitWork::RegisterElsewhere,
         {"exit a", "exit b", "exit c", "exit late"}},
        {"removes another group", ExitWork::RemoveOtherGroup, {"exit a", "exit c", "exit b"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        exitWork = c.work;
        new DURVModuleDefinition("A", "G", nullptr, const_cast<char*>("a"), nullptr, WorkingExit);
        sibling = Define("B", "G", "b");
        Define("C", "H", "c");
        if (c.work == ExitWork::RemoveOtherGroup)
            DURVModuleManagement::AddModule(DURVModuleManagement::FindGroup("H"), sibling);
        DURVModuleManagement::Uninitialize();
        EXPECT_EQ(calls, c.exits);
        // No group is left after emptying, and a second Uninitialize on the empty registry is
        // allowed.
        EXPECT_EQ(DURVModuleManagement::NumberOfReferencedGroups(nullptr), 0);
        DURVModuleManagement::Uninitialize();
    }
}

// Init callbacks that delete a definition not walked yet, or remove its group, during a bind:
// the walk skips what is gone and runs every other init once.
void DeletingInit(void* data) {
    RecordInit(data);
    // Deletes B before the bind reaches it, and the delete runs B's exit.
    delete sibling;
}
void GroupRemovingInit(void* data) {
    RecordInit(data);
    // Removes H before the bind reaches it, which runs the exits of B and C.
    DURVModuleManagement::RemoveGroup("H", true);
}

TEST_F(RegistryTest, InitThatDeletesWhatTheBindHasNotReachedYet) {
    struct Case {
        char const* name;
        DURVModuleCallback init;
        Strings calls;
    };
    Case const cases[] = {
        {"deletes a definition", DeletingInit, {"init a", "exit b", "init c"}},
        {"removes a group", GroupRemovingInit, {"init a", "exit b", "exit c"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        new DURVModuleDefinition("A", "G", nullptr, const_cast<char*>("a"), c.init, nullptr);
        sibling = Define("B", "H", "b");
        Define("C", "H", "c");
        DURVModuleManagement::Initialize(nullptr);
        EXPECT_EQ(calls, c.calls);
        DURVModuleManagement::Uninitialize();
    }
}

TEST_F(RegistryTest, SortOrdersByTheComparison) {
    auto* b = Define("b", "G");
    auto* c = Define("c", "G");
    auto* a = Define("a", "G");
    auto before = [](DURVModuleDefinition* x, DURVModuleDefinition* y) {
        return std::strcmp(x->name, y->name) < 0;
    };
    DURVModuleDefinition* table[] = {b, c, a};
    // With true, the table is sorted by the comparison; with false, it is reversed.
    EXPECT_TRUE(DURVModuleManagement::SortModuleDefinitionTable(table, 3, before, true));
    EXPECT_EQ(Names(table, 3), (Strings{"a", "b", "c"}));
    EXPECT_TRUE(DURVModuleManagement::SortModuleDefinitionTable(table, 3, before, false));
    EXPECT_EQ(Names(table, 3), (Strings{"c", "b", "a"}));
    DURVModuleDefinition* single[] = {b};
    // A table of one entry also returns true and stays unchanged.
    EXPECT_TRUE(DURVModuleManagement::SortModuleDefinitionTable(single, 1, before, false));
    EXPECT_EQ(single[0], b);
}

TEST(DURVModuleBase, RenameFollowsTheModuleAndItsParent) {
    struct Case {
        char const* name;
        char const* oldName;
        char const* newName;
        char const* expected;
    };
    // The name is replaced when it equals oldName or begins with oldName followed by a dot, and
    // the suffix is kept. "camera" has no dot after "cam", so it stays. A null name takes newName
    // only if oldName is null as well. A null oldName leaves a set name unchanged.
    Case const cases[] = {
        {"cam", "cam", "front", "front"},     {"cam.sub", "cam", "front", "front.sub"},
        {"cam.sub.x", "cam", "f", "f.sub.x"}, {"camera", "cam", "front", "camera"},
        {"cam", "cam", nullptr, nullptr},     {nullptr, nullptr, "named", "named"},
        {nullptr, "cam", "front", nullptr},   {"cam", nullptr, "front", "cam"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "null") + " " +
                     (c.oldName ? c.oldName : "null"));
        DURVModuleBase module(c.name);
        module.Rename(c.oldName, c.newName);
        if (c.expected)
            EXPECT_STREQ(module.name, c.expected);
        else
            EXPECT_EQ(module.name, nullptr);
    }
    // The engine renames modules through the virtual table: after the destructor's two entries.
    EXPECT_EQ(SlotOf(&DURVModuleBase::Rename), 2);
}

} // namespace

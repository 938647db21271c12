// The registry of the models a package offers: definitions in named groups.
#include "durv_module_registry.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "durv_name_text.h"
#include "durv_string.h"

namespace {

using DURVPrivate::CopyName;
using DURVPrivate::SameName;

int CountGroups(DURVModuleGroupDefinition const* group) {
    int count = 1;
    for (DURVModuleGroupDefinition* child : group->childGroups)
        count += CountGroups(child);
    return count;
}

int CountModules(DURVModuleGroupDefinition const* group, bool recursive) {
    int count = group->definitions.count;
    if (recursive) {
        for (DURVModuleGroupDefinition* child : group->childGroups)
            count += CountModules(child, true);
    }
    return count;
}

// Own definitions first, then each child's, recursively; at most max entries.
int EnumerateModulesOf(DURVModuleGroupDefinition const* group, DURVModuleDefinition** out, int max,
                       bool recursive) {
    int n = 0;
    for (DURVModuleDefinition* definition : group->definitions) {
        if (n >= max)
            return n;
        out[n++] = definition;
    }
    if (!recursive)
        return n;
    for (DURVModuleGroupDefinition* child : group->childGroups) {
        if (n >= max)
            break;
        n += EnumerateModulesOf(child, out + n, max - n, true);
    }
    return n;
}

// The group, then each child's own enumeration when recursive; at most max entries.
int EnumerateGroupsOf(DURVModuleGroupDefinition* group, DURVModuleGroupDefinition** out, int max,
                      bool recursive) {
    if (max <= 0)
        return 0;
    out[0] = group;
    int n = 1;
    if (!recursive)
        return n;
    for (DURVModuleGroupDefinition* child : group->childGroups) {
        if (n >= max)
            break;
        n += EnumerateGroupsOf(child, out + n, max - n, true);
    }
    return n;
}

// The definitions whose init ran in the bind under way, or in a bind that failed since the last
// completed one: the binds skip them, so that each init runs once per completed bind. Made on
// first use; a completed bind and Uninitialize free it.
std::unordered_set<DURVModuleDefinition const*>* initsRun = nullptr;
// True while Initialize runs the init callbacks.
bool bindUnderWay = false;

std::unordered_set<DURVModuleDefinition const*>& InitsRun() {
    if (!initsRun)
        initsRun = new std::unordered_set<DURVModuleDefinition const*>;
    return *initsRun;
}

void ForgetInitsRun() {
    delete initsRun;
    initsRun = nullptr;
}

// A group whose definitions are being deleted: out of the registry list already, it still lists
// the definitions not deleted yet, and an exit callback may delete one of those meanwhile.
// Linked from the innermost, on the stack of the deleting call.
struct LeavingGroup {
    DURVModuleGroupDefinition* group;
    LeavingGroup* outer;
};
LeavingGroup* leavingGroups = nullptr;

// Makes a group known as leaving for the scope.
class LeavingScope {
public:
    explicit LeavingScope(DURVModuleGroupDefinition* group) : m_self{group, leavingGroups} {
        leavingGroups = &m_self;
    }
    ~LeavingScope() { leavingGroups = m_self.outer; }
    LeavingScope(LeavingScope const&) = delete;
    LeavingScope& operator=(LeavingScope const&) = delete;

private:
    LeavingGroup m_self;
};

// Calls the definition's init, unless it ran in the bind under way already.
void RunInit(DURVModuleDefinition& definition) {
    if (bindUnderWay && !InitsRun().insert(&definition).second)
        return;
    try {
        definition.init(definition.data);
    } catch (...) {
        if (initsRun)
            initsRun->erase(&definition);
        throw;
    }
}

// The name of a group that lists the definition: preferred (a group's own name) when that group
// does, else the first that does; null when none.
char const* ListingGroupName(DURVModuleDefinition* definition, char const* preferred) {
    char const* found = nullptr;
    if (!DURVModuleManagement::groups)
        return nullptr;
    for (DURVModuleGroupDefinition* group : *DURVModuleManagement::groups) {
        if (!group->definitions.Find(definition))
            continue;
        if (group->name == preferred)
            return preferred;
        if (!found)
            found = group->name;
    }
    return found;
}

// Unlinks every entry of the definition from the group's list.
void UnlinkAll(DURVList<DURVModuleDefinition*>& definitions, DURVModuleDefinition* definition) {
    while (auto* item = definitions.Find(definition))
        definitions.Remove(item);
}

// Calls the definition's init, just listed in group, when the registry is initialized. When it
// throws, the group's entry for the definition (the newest one) is unlinked, so that the
// registry lists nothing the exception lets die or the caller may free; a definition that
// another group still lists stays that group's (formerly: the group named previousGroup).
void InitListed(DURVModuleGroupDefinition& group, DURVModuleDefinition& definition,
                char const* previousGroup) {
    if (!DURVModuleManagement::initialized || !definition.init)
        return;
    try {
        RunInit(definition);
    } catch (...) {
        for (auto* item = group.definitions.Last(); item; item = item->Prev()) {
            if (item->value == &definition) {
                group.definitions.Remove(item);
                break;
            }
        }
        definition.groupName = ListingGroupName(&definition, previousGroup);
        throw;
    }
}

// Empties the registry when the loader's exit handlers run: at unload, or at the process's end.
class RegistryClearedAtExit {
public:
    RegistryClearedAtExit() = default;
    ~RegistryClearedAtExit() { DURVModuleManagement::Uninitialize(); }
    RegistryClearedAtExit(RegistryClearedAtExit const&) = delete;
    RegistryClearedAtExit& operator=(RegistryClearedAtExit const&) = delete;
};

// The definition that Instantiate and GetModuleDefinition use.
DURVModuleDefinition* FindForInstance(char const* modelName, char const* groupName) {
    return DURVModuleManagement::FindModule(modelName, groupName, true);
}

} // namespace

DURVModuleDefinition::DURVModuleDefinition(char const* modelName, char const* group,
                                           DURVModuleFactory factoryFunction, void* userData,
                                           DURVModuleCallback initCallback,
                                           DURVModuleCallback exitCallback) {
    DURVModuleGroupDefinition* owner = DURVModuleManagement::FindGroup(group);
    if (owner && owner->FindModule(modelName, false)) {
        // Long names are cut to the buffer.
        char text[100];
        std::snprintf(text, sizeof text, "Module %s already referenced in the category %s\n",
                      modelName ? modelName : "", group);
        throw DURVStackedString<40>(text);
    }
    if (!owner)
        owner = new DURVModuleGroupDefinition(group, nullptr, nullptr, nullptr);
    name = CopyName(modelName);
    factory = factoryFunction;
    init = initCallback;
    exit = exitCallback;
    data = userData;
    owner->AddModule(this);
    try {
        InitListed(*owner, *this, nullptr);
    } catch (...) {
        // The object dies with the throw.
        delete[] name;
        throw;
    }
}

DURVModuleDefinition::~DURVModuleDefinition() {
    if (initsRun)
        initsRun->erase(this);
    // A definition may be listed by several entries, in its group and in others: none may
    // outlive it.
    if (DURVModuleManagement::groups) {
        for (DURVModuleGroupDefinition* group : *DURVModuleManagement::groups)
            UnlinkAll(group->definitions, this);
    }
    for (LeavingGroup* leaving = leavingGroups; leaving; leaving = leaving->outer)
        UnlinkAll(leaving->group->definitions, this);
    groupName = nullptr;
    delete[] name;
    if (exit)
        exit(data);
}

DURVModuleBase* DURVModuleDefinition::Instantiate(char const* instanceName) {
    if (!factory)
        return nullptr;
    DURVModuleBase* module = factory(instanceName, data);
    if (module)
        module->definition = this;
    return module;
}

bool DURVModuleDefinition::operator==(char const* otherName) const {
    return SameName(name, otherName);
}

DURVModuleGroupDefinition::DURVModuleGroupDefinition(char const* groupName,
                                                     DURVGroupCallback initCallback,
                                                     DURVGroupCallback exitCallback,
                                                     char const* parentGroup) {
    if (!groupName)
        throw "DURVModuleGroupDefinition construction : the group name can't be NULL\n";
    name = CopyName(groupName);
    DURVList<DURVModuleGroupDefinition*>& groups = DURVModuleManagement::Groups();
    if (DURVModuleGroupDefinition* old = DURVModuleManagement::FindGroup(groupName)) {
        for (DURVModuleGroupDefinition* child : old->childGroups)
            childGroups.Append(child);
        old->childGroups.Clear();
        while (DURVListItem<DURVModuleDefinition*>* item = old->definitions.First()) {
            DURVModuleDefinition* definition = item->value;
            old->definitions.Remove(item);
            AddModule(definition);
        }
        // Other groups keep their reference: it now designates the merged group.
        for (DURVModuleGroupDefinition* group : groups) {
            for (auto* item = group->childGroups.First(); item; item = item->Next()) {
                if (item->value == old)
                    item->value = this;
            }
        }
        DURVModuleManagement::RemoveGroup(old, true);
    }
    groups.Append(this);
    if (parentGroup)
        DURVModuleManagement::ReferenceChildGroup(parentGroup, groupName);
    init = initCallback;
    exit = exitCallback;
    if (!init)
        return;
    try {
        init();
    } catch (...) {
        // The object dies with the throw: nothing may keep listing it, and the definitions it
        // took over would be lost.
        LeaveRegistry();
        throw;
    }
}

DURVModuleGroupDefinition::~DURVModuleGroupDefinition() {
    LeaveRegistry();
    if (exit)
        exit();
}

void DURVModuleGroupDefinition::LeaveRegistry() {
    // Leave the registry and every child list, so that no group keeps a dangling reference.
    if (DURVModuleManagement::groups) {
        DURVList<DURVModuleGroupDefinition*>& groups = *DURVModuleManagement::groups;
        if (auto* own = groups.Find(this))
            groups.Remove(own);
        for (DURVModuleGroupDefinition* group : groups)
            group->RemoveChildGroup(this);
    }
    // Each definition goes once, however many entries list it; one that another group of the
    // registry still lists stays alive as that group's. An exit callback run meanwhile may delete
    // a definition still listed here: its destructor unlinks it from this group too.
    LeavingScope const leaving(this);
    while (DURVListItem<DURVModuleDefinition*>* item = definitions.First()) {
        DURVModuleDefinition* definition = item->value;
        UnlinkAll(definitions, definition);
        definition->groupName = ListingGroupName(definition, definition->groupName);
        if (!definition->groupName)
            delete definition;
    }
    delete[] name;
    name = nullptr;
    childGroups.Clear();
}

void DURVModuleGroupDefinition::AddModule(DURVModuleDefinition* definition) {
    definition->groupName = name;
    definitions.Append(definition);
}

bool DURVModuleGroupDefinition::AddChildGroup(DURVModuleGroupDefinition* child) {
    if (!child || child->Reaches(this))
        return false;
    childGroups.Append(child);
    return true;
}

void DURVModuleGroupDefinition::RemoveModule(DURVModuleDefinition* definition) {
    if (auto* item = definitions.Find(definition)) {
        definitions.Remove(item);
        definition->groupName = nullptr;
    }
}

void DURVModuleGroupDefinition::RemoveModule(char const* modelName) {
    if (DURVModuleDefinition* definition = FindModule(modelName, false))
        RemoveModule(definition);
}

void DURVModuleGroupDefinition::RemoveChildGroup(DURVModuleGroupDefinition* child) {
    if (auto* item = childGroups.Find(child))
        childGroups.Remove(item);
}

void DURVModuleGroupDefinition::RemoveChildGroup(char const* childName) {
    for (auto* item = childGroups.First(); item; item = item->Next()) {
        if (*item->value == childName) {
            childGroups.Remove(item);
            return;
        }
    }
}

DURVModuleDefinition* DURVModuleGroupDefinition::FindModule(char const* modelName,
                                                            bool recursive) const {
    for (DURVModuleDefinition* definition : definitions) {
        if (*definition == modelName)
            return definition;
    }
    if (!recursive)
        return nullptr;
    for (DURVModuleGroupDefinition* child : childGroups) {
        if (DURVModuleDefinition* definition = child->FindModule(modelName, false))
            return definition;
    }
    return nullptr;
}

bool DURVModuleGroupDefinition::operator==(char const* otherName) const {
    return SameName(name, otherName);
}

bool DURVModuleGroupDefinition::Reaches(DURVModuleGroupDefinition const* group) const {
    if (group == this)
        return true;
    for (DURVModuleGroupDefinition* child : childGroups) {
        if (child->Reaches(group))
            return true;
    }
    return false;
}

DURVList<DURVModuleGroupDefinition*>* DURVModuleManagement::groups = nullptr;
bool DURVModuleManagement::initialized = false;

DURVList<DURVModuleGroupDefinition*>& DURVModuleManagement::Groups() {
    if (!groups) {
        groups = new DURVList<DURVModuleGroupDefinition*>;
        // Made by the first registration, so destroyed after every static made later: the
        // registry goes last of what the package made at load.
        static RegistryClearedAtExit const clearedAtExit;
    }
    return *groups;
}

void DURVModuleManagement::Initialize(char const*) {
    initialized = true;
    bindUnderWay = true;
    // The walk goes over a copy: an init may change the lists (a group constructed under the name
    // of a listed one takes its definitions over and deletes it). A definition that no group
    // lists any more by its turn is skipped.
    std::vector<DURVModuleDefinition*> walk;
    for (DURVModuleGroupDefinition* group : Groups()) {
        for (DURVModuleDefinition* definition : group->definitions)
            walk.push_back(definition);
    }
    try {
        for (DURVModuleDefinition* definition : walk) {
            if (ListingGroupName(definition, nullptr) && definition->init)
                RunInit(*definition);
        }
    } catch (...) {
        // The callbacks that ran stay recorded: the next Initialize runs only the others.
        bindUnderWay = false;
        initialized = false;
        throw;
    }
    bindUnderWay = false;
    // Complete: an Initialize after the package's exit runs every callback again.
    ForgetInitsRun();
}

void DURVModuleManagement::Uninitialize() {
    ClearAll();
    delete groups;
    groups = nullptr;
    initialized = false;
    bindUnderWay = false;
    ForgetInitsRun();
}

void DURVModuleManagement::AllocationDone() {
    Groups();
}

void DURVModuleManagement::ClearAll() {
    DURVList<DURVModuleGroupDefinition*>& list = Groups();
    while (DURVListItem<DURVModuleGroupDefinition*>* item = list.First()) {
        DURVModuleGroupDefinition* group = item->value;
        list.Remove(item);
        delete group;
    }
}

DURVModuleDefinition* DURVModuleManagement::AddModule(DURVModuleGroupDefinition* group,
                                                      DURVModuleDefinition* definition) {
    char const* const previousGroup = definition->groupName;
    group->AddModule(definition);
    InitListed(*group, *definition, previousGroup);
    return definition;
}

DURVModuleGroupDefinition* DURVModuleManagement::FindGroup(char const* groupName) {
    for (DURVModuleGroupDefinition* group : Groups()) {
        if (*group == groupName)
            return group;
    }
    return nullptr;
}

int DURVModuleManagement::NumberOfReferencedGroups(char const* groupName) {
    if (!groupName)
        return Groups().count;
    DURVModuleGroupDefinition* group = FindGroup(groupName);
    return group ? CountGroups(group) : -1;
}

DURVModuleDefinition* DURVModuleManagement::FindModule(char const* modelName, char const* groupName,
                                                       bool recursive) {
    if (groupName) {
        DURVModuleGroupDefinition* group = FindGroup(groupName);
        return group ? group->FindModule(modelName, recursive) : nullptr;
    }
    for (DURVModuleGroupDefinition* group : Groups()) {
        if (DURVModuleDefinition* definition = group->FindModule(modelName, false))
            return definition;
    }
    return nullptr;
}

int DURVModuleManagement::NumberOfReferencedModules(char const* groupName, bool recursive) {
    if (groupName) {
        DURVModuleGroupDefinition* group = FindGroup(groupName);
        return group ? CountModules(group, recursive) : -1;
    }
    int count = 0;
    for (DURVModuleGroupDefinition* group : Groups())
        count += group->definitions.count;
    return count;
}

int DURVModuleManagement::EnumerateAvailableModules(DURVModuleDefinition** out, int max,
                                                    char const* groupName, bool recursive) {
    if (!out)
        return NumberOfReferencedModules(groupName, recursive);
    if (max <= 0)
        return 0;
    if (groupName) {
        DURVModuleGroupDefinition* group = FindGroup(groupName);
        return group ? EnumerateModulesOf(group, out, max, recursive) : 0;
    }
    int n = 0;
    for (DURVModuleGroupDefinition* group : Groups()) {
        if (n >= max)
            break;
        n += EnumerateModulesOf(group, out + n, max - n, false);
    }
    return n;
}

int DURVModuleManagement::EnumerateAvailableGroups(DURVModuleGroupDefinition** out, int max,
                                                   char const* groupName, bool recursive) {
    if (!out)
        return NumberOfReferencedGroups(groupName);
    if (max <= 0)
        return 0;
    if (groupName) {
        DURVModuleGroupDefinition* group = FindGroup(groupName);
        return group ? EnumerateGroupsOf(group, out, max, recursive) : 0;
    }
    int n = 0;
    for (DURVModuleGroupDefinition* group : Groups()) {
        if (n >= max)
            break;
        out[n++] = group;
    }
    return n;
}

void DURVModuleManagement::ReferenceNewGroup(DURVModuleGroupDefinition* group) {
    Groups().Append(group);
}

void DURVModuleManagement::RemoveGroup(char const* groupName, bool destroy) {
    if (DURVModuleGroupDefinition* group = FindGroup(groupName))
        RemoveGroup(group, destroy);
}

void DURVModuleManagement::RemoveGroup(DURVModuleGroupDefinition* group, bool destroy) {
    DURVList<DURVModuleGroupDefinition*>& list = Groups();
    if (auto* item = list.Find(group))
        list.Remove(item);
    if (destroy)
        delete group;
}

DURVModuleBase* DURVModuleManagement::Instantiate(char const* instanceName, char const* modelName,
                                                  char const* groupName) {
    DURVModuleDefinition* definition = FindForInstance(modelName, groupName);
    return definition ? definition->Instantiate(instanceName) : nullptr;
}

void* DURVModuleManagement::GetModuleDefinition(char const* modelName, char const* groupName) {
    DURVModuleDefinition* definition = FindForInstance(modelName, groupName);
    return definition ? definition->data : nullptr;
}

bool DURVModuleManagement::ReferenceChildGroup(char const* parentName, char const* childName) {
    if (!parentName || !childName || SameName(parentName, childName))
        return false;
    DURVModuleGroupDefinition* parent = FindGroup(parentName);
    DURVModuleGroupDefinition* child = FindGroup(childName);
    if (parent && child && child->Reaches(parent))
        return false;
    if (!parent)
        parent = CreateNewGroup(parentName);
    if (!child)
        child = CreateNewGroup(childName);
    return parent->AddChildGroup(child);
}

DURVModuleGroupDefinition* DURVModuleManagement::CreateNewGroup(char const* groupName) {
    if (!groupName)
        return nullptr;
    return new DURVModuleGroupDefinition(groupName, nullptr, nullptr, nullptr);
}

bool DURVModuleManagement::SortModuleDefinitionTable(DURVModuleDefinition** table, int n,
                                                     bool (*compare)(DURVModuleDefinition*,
                                                                     DURVModuleDefinition*),
                                                     bool wanted) {
    if (n <= 1 || !compare)
        return true;
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (compare(table[i], table[j]) != wanted) {
                DURVModuleDefinition* swap = table[i];
                table[i] = table[j];
                table[j] = swap;
            }
        }
    }
    return true;
}

// The registry of the models a package offers: definitions in named groups.
#pragma once

#include "durv_list.h"
#include "durv_module_base.h"
#include "durv_string.h"

using DURVModuleFactory = DURVModuleBase* (*)(char const* instanceName, void* data);
using DURVModuleCallback = void (*)(void* data);
using DURVGroupCallback = void (*)();

// One model of the package, registered in its group by its constructor (usually a static
// initialiser). The group owns it afterwards. Engine thread only, as the whole registry
// (DURVModuleManagement): the loading thread, then the engine's.
class DURVModuleDefinition {
public:
    // Registers the definition in the group (created when missing) and, when the registry is
    // initialized already, calls init(data). Throws a DURVStackedString<40> "Module <name>
    // already referenced in the category <group>\n" when the group holds a definition of that
    // name (nothing registered), and the text of a null group name (char const*). An init that
    // throws leaves the definition unlisted; its exception passes on.
    DURVModuleDefinition(char const* modelName, char const* group, DURVModuleFactory factory,
                         void* data, DURVModuleCallback init, DURVModuleCallback exit);
    DURVModuleDefinition(DURVModuleDefinition const&) = delete;
    DURVModuleDefinition& operator=(DURVModuleDefinition const&) = delete;
    // Unlinks every entry that lists it, in any group of the registry or one being deleted, then
    // calls exit(data).
    virtual ~DURVModuleDefinition();

    // Null without a factory; else the factory's module, which gets this definition.
    DURVModuleBase* Instantiate(char const* instanceName);
    // Null names are equal to each other only.
    bool operator==(char const* otherName) const;

    char* name = nullptr;                // owned; may be null
    char const* groupName = nullptr;     // the name of the group that holds it (not a copy)
    DURVModuleFactory factory = nullptr; // may be null
    DURVModuleCallback init = nullptr;   // may be null
    DURVModuleCallback exit = nullptr;   // may be null
    void* data = nullptr;                // handed to the factory and the callbacks
};

// A named group of definitions. A group may list other groups of the registry as children
// (not owned); the child relation never closes a cycle. Engine thread only, as the registry.
class DURVModuleGroupDefinition {
public:
    // Joins the registry. A registered group of the same name is merged into this one (its
    // definitions and children move here, references to it in other groups now point here)
    // and deleted. With a parent name, the group becomes that group's child (created when
    // missing). Calls init() last; when it throws, the group leaves the registry again, with
    // the definitions it took over (their exit callbacks run), and the exception passes on.
    // Throws the text "DURVModuleGroupDefinition construction : the group name can't be
    // NULL\n" (char const*) for a null name.
    DURVModuleGroupDefinition(char const* groupName, DURVGroupCallback init, DURVGroupCallback exit,
                              char const* parentGroup);
    DURVModuleGroupDefinition(DURVModuleGroupDefinition const&) = delete;
    DURVModuleGroupDefinition& operator=(DURVModuleGroupDefinition const&) = delete;
    // Deletes its definitions in order, each once however many entries list it (their exit
    // callbacks run); a definition that another group of the registry lists too stays alive
    // as that group's. Then calls exit(), frees the child list (not the child groups).
    virtual ~DURVModuleGroupDefinition();

    // Appends without a duplicate check and without calling init.
    void AddModule(DURVModuleDefinition* definition);
    // Appends a child; false (nothing appended) when the child is this group or already has
    // this group among its descendants.
    bool AddChildGroup(DURVModuleGroupDefinition* child);
    // Unlink the first matching definition or child; nothing is deleted.
    void RemoveModule(DURVModuleDefinition* definition);
    void RemoveModule(char const* modelName);
    void RemoveChildGroup(DURVModuleGroupDefinition* child);
    void RemoveChildGroup(char const* childName);
    // The first own definition of that name; when none and recursive, the first among the own
    // definitions of each child (one level deep). Null when none.
    DURVModuleDefinition* FindModule(char const* modelName, bool recursive) const;
    // Null names are equal to each other only.
    bool operator==(char const* otherName) const;
    // Whether group is this group or one of its descendants.
    bool Reaches(DURVModuleGroupDefinition const* group) const;

    char* name = nullptr;                             // owned; never null
    DURVGroupCallback init = nullptr;                 // may be null
    DURVGroupCallback exit = nullptr;                 // may be null
    DURVList<DURVModuleDefinition*> definitions;      // owned, in registration order
    DURVList<DURVModuleGroupDefinition*> childGroups; // not owned, in reference order

private:
    // Leaves the registry list and every child list, deletes the definitions no other group
    // lists, frees the name.
    void LeaveRegistry();
};

// The registry's static operations. The group list is created by whichever operation runs
// first, so definitions may register from any static initialiser. No lock: engine thread only;
// registration and enumeration stay on one thread (the loading thread, then the engine's after
// binding).
// "recursive" follows child groups.
class DURVModuleManagement {
public:
    // Marks the registry initialized and calls every definition's init(data), groups in order.
    // Each init runs once per completed Initialize, also that of a definition registered by an
    // init meanwhile (it runs at its registration). When one throws, the registry is left not
    // initialized and the exception passes on; the next Initialize calls only the callbacks
    // that have not run yet.
    static void Initialize(char const* unused);
    // ClearAll, then deletes the list; back to the state before the first registration. The
    // loader's exit handlers call it when the package is unloaded (or the process ends).
    static void Uninitialize();
    // Creates the empty group list when absent.
    static void AllocationDone();
    // Deletes every group (and its definitions); the list stays, empty.
    static void ClearAll();
    // Appends the definition to the group; calls its init(data) when initialized. When that init
    // throws, the entry made here is unlinked and the exception passes on; a definition that
    // another group still lists keeps that group's name and stays that group's. The caller
    // frees the definition only when no group lists it (its group name is null then).
    static DURVModuleDefinition* AddModule(DURVModuleGroupDefinition* group,
                                           DURVModuleDefinition* definition);
    // The first group of that name (null: the first unnamed one); null when none.
    static DURVModuleGroupDefinition* FindGroup(char const* groupName);
    // Null name: the number of groups; absent: -1; else 1 plus each child's own count.
    static int NumberOfReferencedGroups(char const* groupName);
    // Group given: that group's FindModule (absent group: null); null group: the first
    // definition of that name, groups in order.
    static DURVModuleDefinition* FindModule(char const* modelName, char const* groupName,
                                            bool recursive);
    // Group given: -1 when absent, else its definitions plus, when recursive, each child's
    // recursive count; null group: the definitions of all groups.
    static int NumberOfReferencedModules(char const* groupName, bool recursive);
    // out null: NumberOfReferencedModules. max 0 or less: 0. Else writes at most max entries
    // (group given: its own definitions, then each child's recursively; null group: every
    // group's in order) and returns how many; an absent group gives 0.
    static int EnumerateAvailableModules(DURVModuleDefinition** out, int max, char const* groupName,
                                         bool recursive);
    // out null: NumberOfReferencedGroups. max 0 or less: 0. Group given: the group, then (when
    // recursive) each child's own enumeration, at most max; absent: 0. Null group: the first
    // max groups.
    static int EnumerateAvailableGroups(DURVModuleGroupDefinition** out, int max,
                                        char const* groupName, bool recursive);
    // Appends the group to the registry.
    static void ReferenceNewGroup(DURVModuleGroupDefinition* group);
    // Unlinks the first group of that name (null: the first unnamed one), or that group, and
    // deletes it when destroy is true; a deleted group leaves the child lists of the others.
    static void RemoveGroup(char const* groupName, bool destroy);
    static void RemoveGroup(DURVModuleGroupDefinition* group, bool destroy);
    // Finds the definition (null group: all groups in order; else the group's own, then its
    // children's own) and instantiates it; null when not found or without factory.
    static DURVModuleBase* Instantiate(char const* instanceName, char const* modelName,
                                       char const* groupName);
    // The data pointer of the definition found as by Instantiate; null when none.
    static void* GetModuleDefinition(char const* modelName, char const* groupName);
    // Makes child a child of parent, creating missing groups without callbacks; false when the
    // reference would close a cycle (nothing changes then).
    static bool ReferenceChildGroup(char const* parentName, char const* childName);
    // A new group without callbacks or parent.
    static DURVModuleGroupDefinition* CreateNewGroup(char const* groupName);
    // Exchange sort: for i < j in order, swaps table[i] and table[j] when compare(table[i],
    // table[j]) differs from wanted. Returns true.
    static bool SortModuleDefinitionTable(DURVModuleDefinition** table, int n,
                                          bool (*compare)(DURVModuleDefinition*,
                                                          DURVModuleDefinition*),
                                          bool wanted);

    // All groups in the order they joined; created on first use, never by a static initialiser,
    // and freed with everything it holds when the package is unloaded.
    static DURVList<DURVModuleGroupDefinition*>* groups;
    static bool initialized;

    // The group list, created when absent.
    static DURVList<DURVModuleGroupDefinition*>& Groups();
};

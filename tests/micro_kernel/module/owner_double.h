// Test double of the owner module of properties and actions: logs what is handed to it and
// answers Get with preset values.
#pragma once

#include <string>
#include <vector>

#include "durv_property_value.h"

class DURVModule;

// The DURVModule* that properties and actions hold points at one of these in tests; the
// owner operations of durv_property_action_owner.h are defined over it in owner_double.cpp.
struct OwnerDouble {
    struct Report {
        std::string text;
        int severity;
        int level;
    };

    DURVModule* AsModule() { return reinterpret_cast<DURVModule*>(this); }
    static OwnerDouble& Of(DURVModule& module) { return reinterpret_cast<OwnerDouble&>(module); }

    // Calls in order, e.g. "Set(long) -3", "Get(enum)".
    std::vector<std::string> calls;
    std::vector<Report> reports;
    int state = 0;
    // What Get answers.
    long integer = 0;
    DURVEnumStruct enumeration;
    // Get of a text or an enumeration throws ModuleError (int -5) after logging.
    bool failGet = false;
};

// A row of the rename tables of properties and actions: the element's full name, the Rename
// arguments and the full name expected after.
struct RenameCase {
    char const* fullName;
    char const* oldName;
    char const* newName;
    char const* renamed;
};

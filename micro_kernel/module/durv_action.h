// Action objects: a named command of a module, run with an optional text parameter.
#pragma once

#include <cstdint>

#include "durv_definitions.h"
#include "durv_string.h"

class DURVModule;

// A module's action as the engine calls it. Thread-safe as far as its handler is: DoIt may come
// from any thread and takes no lock, so the handler guards what it shares with the module's
// threads. Name and ShortName are read as durv_element_name.h says.
class DURVAction {
public:
    // Runs the action's handler on the caller's thread; what the handler throws reaches the
    // caller. Refused with a warning while the component is dead, unless allowed when stopped.
    virtual void DoIt(char const* parameter) = 0;
    virtual DURVStackedString<40>& Name() const = 0;
    virtual DURVStackedString<40>& ShortName() const = 0;
    virtual ~DURVAction() = default;
};

// The one action implementation; owns its copy of the definition's handler pair. Takes no lock.
class DURVActionImplementation : public DURVAction {
public:
    // Copies the definition (with its own handler pair) for an action of owner at index.
    DURVActionImplementation(DURVActionDefinition const& source, DURVModule* ownerModule,
                             int actionIndex);
    DURVActionImplementation(DURVActionImplementation const&) = delete;
    DURVActionImplementation& operator=(DURVActionImplementation const&) = delete;

    void DoIt(char const* parameter) override;
    DURVStackedString<40>& Name() const override { return fullName; }
    DURVStackedString<40>& ShortName() const override { return shortName; }

    // Module renaming: a full name whose part before its first "." equals oldName gets newName
    // in its place, published in a block of its own, the text replaced kept until the owner is
    // deleted (durv_element_name.h). The caller holds the owner's ioLock.
    void Rename(char const* oldName, char const* newName);

    mutable DURVStackedString<40> fullName;
    mutable DURVStackedString<40> shortName;
    DURVActionDefinition definition;
    DURVModule* owner;
    int32_t index;
};

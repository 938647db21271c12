// Property objects: a named, typed setting of one module, read and written through its owner.
#pragma once

#include <cstdint>

#include "durv_array.h"
#include "durv_definitions.h"
#include "durv_event.h"
#include "durv_property_value.h"
#include "durv_string.h"

class DURVModule;

// A module's property as component code and the engine see it. Typed reads and writes go to the
// owner module, which checks, locks, runs the callbacks and signals the change.
// Set and Get are thread-safe: the owner takes its locks. The value references (IntegerValue to
// EnumValues), the changed flag with its acknowledgement, SetMutable, Lock and the callback
// setters take no lock: they are reentrant, for the thread that holds the owner's valueLock
// (a callback does) or for the owner's own thread while no Set can run. The changed event may
// be waited on from any thread. Name and ShortName: as durv_element_name.h says.
class DURVProperty {
public:
    // The integer payload; for an enumeration, its selected index sign-extended (writing through
    // the reference does not change the selection).
    virtual long& IntegerValue() = 0;
    // The text; for an enumeration the selected value text, the value texts first growing up to
    // the selection when it lies at or past their count (the new texts empty), by fewer than
    // DURVPropertyImplementation::MostAddedTexts; a scratch empty text when nothing is selected
    // or the selection lies further out.
    virtual DURVStackedString<40>& StringValue() = 0;
    virtual bool& BoolValue() = 0;
    virtual double& FloatValue() = 0;
    // The enumeration; an empty one for a property of another type.
    virtual DURVEnumStruct& EnumValues() = 0;
    virtual DURVStackedString<40>& Name() const = 0;
    virtual DURVStackedString<40>& ShortName() const = 0;
    virtual char const* Unit() const = 0;
    virtual DURVModule* Owner() = 0;
    virtual int Type() const = 0;
    virtual int SubType() const = 0;
    virtual bool IsMutable() const = 0;
    virtual bool SetMutable(bool isMutable) = 0;
    virtual bool PropertyChanged() const = 0;
    virtual void AcknowledgePropertyChanged() = 0;
    virtual DURVEvent& GetPropertyChangedEvent() = 0;
    virtual DURVEvent& PropertyChangedEvent() = 0;
    virtual void Set(bool value) = 0;
    virtual void Set(long value) = 0;
    virtual void Set(int value) = 0;
    virtual void Set(double value) = 0;
    virtual void Set(char const* text) = 0;
    virtual void Set(DURVStackedString<40> const& text) = 0;
    virtual void Set(DURVEnumStruct value) = 0;
    virtual void Set(DURVStackedString<40> const& list, int selected) = 0;
    virtual void Get(bool& value) = 0;
    virtual void Get(long& value) = 0;
    virtual void Get(int& value) = 0;
    virtual void Get(double& value) = 0;
    virtual void Get(DURVStackedString<40>& value) = 0;
    virtual void Get(DURVEnumStruct& value) = 0;
    virtual void Get(DURVArray<DURVStackedString<40>>& values, int& selected) = 0;
    // Installs the set-callback, which the owner's checked Set runs in the caller's thread after
    // storing the new value (DirectSet runs none). For a model's own callback the Set takes the
    // owner's valueLock alone: the callback may Get and Set the owner's properties again (the
    // lock is recursive) but must not take the owner's ioLock, nor call what takes it (element
    // lookups, thread walks), since ioLock comes before valueLock. Only the SDK's standard
    // callbacks (durv_property_callbacks.h) run under ioLock, then valueLock. The callback keeps
    // these locks throughout: a read by name (DURV::GetStringProperty, GetEnumsProperty), which
    // takes the engine's symbol-table lock, is refused there with a report, and a component's
    // Dynamic pass that its Sets ask for runs after the outermost Set has returned.
    virtual void SetSetCallback(void (*callback)(DURVProperty&)) = 0;
    // Installs the get-callback, which overwrites the value a Get read; it runs under the same
    // locks as the set-callback, except in a bool Get, which holds none.
    virtual void SetGetCallback(void (*callback)(DURVProperty&, void*)) = 0;
    virtual void Lock(bool enumValuesLocked) = 0;
    virtual ~DURVProperty() = default;
};

// The one property implementation. The creating module fills the names, the definition copy,
// the value and the owner before it registers the property. Takes no lock: the owner's value
// lock serialises reads and writes of the value.
class DURVPropertyImplementation : public DURVProperty {
public:
    // The bound on the value texts one read of the selected text adds to an enumeration: a
    // selection is stored without a range test, and one far out must not make a read allocate
    // without bound. Relative to the count, so that an enumeration grown one text at a time
    // keeps growing.
    static constexpr int MostAddedTexts = 4096;

    DURVPropertyImplementation();
    DURVPropertyImplementation(DURVPropertyImplementation const&) = delete;
    DURVPropertyImplementation& operator=(DURVPropertyImplementation const&) = delete;

    long& IntegerValue() override;
    DURVStackedString<40>& StringValue() override;
    bool& BoolValue() override { return value.value.boolValue; }
    double& FloatValue() override { return value.value.floatValue; }
    DURVEnumStruct& EnumValues() override;
    DURVStackedString<40>& Name() const override { return fullName; }
    DURVStackedString<40>& ShortName() const override { return shortName; }
    char const* Unit() const override { return definition.unit; }
    DURVModule* Owner() override { return owner; }
    int Type() const override { return value.type; }
    int SubType() const override { return definition.subType; }
    bool IsMutable() const override;
    bool SetMutable(bool isMutable) override;
    bool PropertyChanged() const override { return changed; }
    void AcknowledgePropertyChanged() override;
    DURVEvent& GetPropertyChangedEvent() override { return changedEvent; }
    DURVEvent& PropertyChangedEvent() override { return changedEvent; }
    void Set(bool v) override;
    void Set(long v) override;
    void Set(int v) override;
    void Set(double v) override;
    void Set(char const* text) override;
    void Set(DURVStackedString<40> const& text) override;
    void Set(DURVEnumStruct v) override;
    void Set(DURVStackedString<40> const& list, int selected) override;
    void Get(bool& v) override;
    void Get(long& v) override;
    void Get(int& v) override;
    void Get(double& v) override;
    void Get(DURVStackedString<40>& v) override;
    void Get(DURVEnumStruct& v) override;
    void Get(DURVArray<DURVStackedString<40>>& values, int& selected) override;
    void SetSetCallback(void (*callback)(DURVProperty&)) override { setCallback = callback; }
    void SetGetCallback(void (*callback)(DURVProperty&, void*)) override { getCallback = callback; }
    void Lock(bool enumValuesLocked) override;

    // The current value, refreshed through the typed Get first when a get-callback is set.
    DURVPropertyValue& PropertyValue();
    // Module renaming: a full name starting with oldName + "." gets newName in its place,
    // published in a block of its own, the text replaced kept until the owner is deleted
    // (durv_element_name.h). The caller holds the owner's ioLock.
    void Rename(char const* oldName, char const* newName);

    mutable DURVStackedString<40> fullName;
    mutable DURVStackedString<40> shortName;
    DURVPropertyValue value;
    DURVPropertyDefinition definition;
    DURVEvent changedEvent;
    DURVModule* owner;
    void (*getCallback)(DURVProperty&, void*);
    void (*setCallback)(DURVProperty&);
    bool changed;
    bool mutableFlag;

private:
    // What IntegerValue(), StringValue() and EnumValues() hand out when the value has no such
    // field: the sign-extended selection, an empty text, an empty enumeration.
    long selectionValue = 0;
    DURVStackedString<40> emptyText;
    DURVEnumStruct emptyEnum;
};

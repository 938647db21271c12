// Property objects: value access, change flag and event, delegation to the owner, renaming.
#include "durv_property.h"

#include <cstring>

#include "durv_element_name.h"
#include "durv_property_action_owner.h"

// changed starts true, so a new property reads as changed until acknowledged; mutableFlag starts
// true, leaving mutability to definition.readOnly alone.
DURVPropertyImplementation::DURVPropertyImplementation()
    : definition{}, changedEvent(false, nullptr), owner(nullptr), getCallback(nullptr),
      setCallback(nullptr), changed(true), mutableFlag(true) {}

long& DURVPropertyImplementation::IntegerValue() {
    // For a non-enumeration the reference is the stored integer itself; for an enumeration the
    // selection is copied into selectionValue, and a missing enumeration gives -1.
    if (value.type != PropertyEnum) {
        return value.value.integerValue;
    }
    selectionValue = value.value.enumValue != nullptr ? value.value.enumValue->selected : -1;
    return selectionValue;
}

DURVStackedString<40>& DURVPropertyImplementation::StringValue() {
    DURVStackedString<40>* text = nullptr;
    if (value.type == PropertyString) {
        text = value.value.stringValue;
    } else if (value.type == PropertyEnum && value.value.enumValue != nullptr) {
        DURVEnumStruct& values = *value.value.enumValue;
        int const selected = values.selected;
        // A selection at or past the count grows the texts up to it (new ones empty), by fewer
        // than the bound.
        if (values.values != nullptr && selected >= 0 &&
            selected - values.values->count < MostAddedTexts) {
            text = &(*values.values)(selected);
        }
    }
    if (text != nullptr) {
        return *text;
    }
    // Reset on each call, since a caller may have written through an earlier returned reference.
    emptyText = "";
    return emptyText;
}

DURVEnumStruct& DURVPropertyImplementation::EnumValues() {
    if (value.type == PropertyEnum && value.value.enumValue != nullptr) {
        return *value.value.enumValue;
    }
    // Reset on each call for the same reason as emptyText.
    emptyEnum = DURVEnumStruct();
    return emptyEnum;
}

bool DURVPropertyImplementation::IsMutable() const {
    // Both must allow it, so SetMutable(true) cannot override a read-only definition; SetMutable
    // reports the resulting mutability.
    return definition.readOnly == 0 && mutableFlag;
}

bool DURVPropertyImplementation::SetMutable(bool isMutable) {
    mutableFlag = isMutable;
    return IsMutable();
}

void DURVPropertyImplementation::AcknowledgePropertyChanged() {
    // The flag and the event are cleared together, so waiters and pollers agree.
    changed = false;
    changedEvent.Reset();
}

// Every Set and Get dereferences Owner(), so the owner must be filled in before any of them is
// called.
void DURVPropertyImplementation::Set(bool v) {
    DURVPrivate::OwnerSet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Set(long v) {
    DURVPrivate::OwnerSet(*Owner(), *this, v);
}

// Widened to long to reach the owner's long Set.
void DURVPropertyImplementation::Set(int v) {
    DURVPrivate::OwnerSet(*Owner(), *this, static_cast<long>(v));
}

void DURVPropertyImplementation::Set(double v) {
    DURVPrivate::OwnerSet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Set(char const* text) {
    DURVPrivate::OwnerSet(*Owner(), *this, DURVStackedString<40>(text));
}

void DURVPropertyImplementation::Set(DURVStackedString<40> const& text) {
    DURVPrivate::OwnerSet(*Owner(), *this, text);
}

// The copy is passed as a const reference to select the enumeration overload of OwnerSet.
void DURVPropertyImplementation::Set(DURVEnumStruct v) {
    DURVPrivate::OwnerSet(*Owner(), *this, static_cast<DURVEnumStruct const&>(v));
}

void DURVPropertyImplementation::Set(DURVStackedString<40> const& list, int selected) {
    DURVPrivate::OwnerSet(*Owner(), *this, list, selected);
}

void DURVPropertyImplementation::Get(bool& v) {
    DURVPrivate::OwnerGet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Get(long& v) {
    DURVPrivate::OwnerGet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Get(int& v) {
    long wide = 0;
    DURVPrivate::OwnerGet(*Owner(), *this, wide);
    // Only the low 32 bits are kept: a long of 4294967301 (2^32 + 5) gives 5.
    v = static_cast<int>(static_cast<uint32_t>(wide));
}

void DURVPropertyImplementation::Get(double& v) {
    DURVPrivate::OwnerGet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Get(DURVStackedString<40>& v) {
    DURVPrivate::OwnerGet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Get(DURVEnumStruct& v) {
    DURVPrivate::OwnerGet(*Owner(), *this, v);
}

void DURVPropertyImplementation::Get(DURVArray<DURVStackedString<40>>& values, int& selected) {
    DURVEnumStruct read;
    // Read as a whole enumeration, then its texts and selection are copied out.
    DURVPrivate::OwnerGet(*Owner(), *this, read);
    values = *read.values;
    selected = read.selected;
}

void DURVPropertyImplementation::Lock(bool enumValuesLocked) {
    definition.enumValuesLocked = enumValuesLocked ? 1 : 0;
}

DURVPropertyValue& DURVPropertyImplementation::PropertyValue() {
    // Without a get-callback the stored value is returned untouched.
    if (getCallback == nullptr) {
        return value;
    }
    switch (value.type) {
    case PropertyBool:
        Get(value.value.boolValue);
        break;
    case PropertyInteger:
        Get(value.value.integerValue);
        break;
    case PropertyFloat:
        Get(value.value.floatValue);
        break;
    case PropertyString:
        // Texts and enumerations are held by pointer; one is allocated on the first refresh so the
        // Get has a target, and later refreshes reuse it.
        if (value.value.stringValue == nullptr) {
            value.value.stringValue = new DURVStackedString<40>();
        }
        Get(*value.value.stringValue);
        break;
    case PropertyEnum:
        if (value.value.enumValue == nullptr) {
            value.value.enumValue = new DURVEnumStruct();
        }
        Get(*value.value.enumValue);
        break;
    // Other types are returned as stored.
    default:
        break;
    }
    return value;
}

void DURVPropertyImplementation::Rename(char const* oldName, char const* newName) {
    // Example: oldName "Cam" gives the prefix "Cam."; "Cam.Gain" matches and RenameFullName gets
    // 3, the old name's length without the dot, while "Camera.Gain" and shorter names return
    // unchanged.
    DURVStackedString<40> const prefix = DURVStackedString<40>(oldName) + ".";
    if (fullName.length < prefix.length ||
        std::memcmp(fullName.data, prefix.data, static_cast<size_t>(prefix.length)) != 0) {
        return;
    }
    DURVPrivate::RenameFullName(owner, fullName, newName, prefix.length - 1);
}

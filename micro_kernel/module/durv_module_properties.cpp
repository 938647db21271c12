// Typed property access of the module: checked Get and Set, DirectSet and the locked reads.
#include <cstdio>
#include <optional>
#include <utility>

#include "durv_atomic_field.h"
#include "durv_deferred_passes.h"
#include "durv_element_name.h"
#include "durv_file.h"
#include "durv_locked_places.h"
#include "durv_module.h"
#include "durv_property.h"
#include "durv_property_callbacks.h"
#include "durv_report.h"
#include "durv_streamed_string.h"
#include "durv_value_lock_given_back.h"

namespace {

using Text = DURVStackedString<40>;

constexpr int32_t PathCheckBit = 0x40;
constexpr int32_t ReadableFileBit = 0x10;
constexpr int32_t FolderBit = 0x20;

DURVPropertyImplementation& Impl(DURVProperty& property) {
    return static_cast<DURVPropertyImplementation&>(property);
}

// The property's full name for a text, read without a lock (the engine's copy of Start reaches
// these texts through DirectSet): a rename keeps each text it replaces while the module lives.
Text NameOf(DURVProperty& property) {
    return Text() + DURVPrivate::NameText(property.Name());
}

[[noreturn]] void Refuse(DURVModule& module, char const* literal, DURVProperty& property) {
    module.Error((Text(literal) + NameOf(property).data).data, 1, 0);
    // Error returns only in a subclass that overrides it; the access stops here all the same.
    throw DURVPrivate::ModuleError;
}

// The tests of a Set before anything is locked or stored, in their order.
void CheckSet(DURVModule& module, DURVProperty& property, bool kindAccepted,
              char const* wrongKind) {
    DURVPropertyImplementation& p = Impl(property);
    char const* why = nullptr;
    if (p.definition.changeableWhileRunning == 0 && module.IsStarted())
        why = ". This property can't be modified after start.";
    else if (p.definition.readOnly != 0)
        why = ". This property is read only.";
    else if (!p.IsMutable())
        why = ". This property is not mutable.";
    if (why != nullptr) {
        module.Error(
            (Text("Failure while trying to set value of property ") + NameOf(p).data + why).data, 1,
            0);
        throw DURVPrivate::ModuleError;
    }
    if (!kindAccepted)
        Refuse(module, wrongKind, property);
}

// Holds the module's ioLock for the scope when the callback about to run needs it (its standard
// property says so, durv_property_callbacks.h): ioLock comes before the valueLock that the Set
// or Get takes next. A Set or Get made from a callback of the module, whose thread holds
// valueLock but not ioLock, gives valueLock back while it holds ioLock (ValueLockGivenBack).
class CallbackIoLock {
public:
    CallbackIoLock(DURVModule& module, bool needed) DURV_NO_THREAD_SAFETY_ANALYSIS {
        if (!needed)
            return;
        givenBack.emplace(module);
        guard.emplace(module.ioLock);
    }

private:
    // Declared first: valueLock is taken again once ioLock is given back.
    std::optional<DURVPrivate::ValueLockGivenBack> givenBack;
    std::optional<DURVMutexGuard> guard;
};

// Runs a callback of the property, the thread marked as in a property callback meanwhile: the
// calls that would take locks before the module's are refused there (durv_locked_places.h).
template <typename Callback, typename... Args> void RunCallback(Callback callback, Args&&... args) {
    DURVPrivate::LockedPlaceScope scope(DURVPrivate::LockedPlace::PropertyCallback);
    callback(std::forward<Args>(args)...);
}

void MarkChanged(DURVPropertyImplementation& p) {
    p.changed = true;
    p.changedEvent.Set();
}

// The checked Set: tests, then store, mustBeSet cleared, set-callback, change notice, all under
// valueLock (after ioLock when the callback needs it). A set-callback that throws leaves the
// value stored and no change notice. The Dynamic passes that the callback's own Sets ask for
// run once the outermost Set of the thread has given its locks back, even when it raises
// (durv_deferred_passes.h).
template <typename Store>
void CheckedSet(DURVModule& module, DURVProperty& property, bool kindAccepted,
                char const* wrongKind, Store store) {
    DURVPrivate::DeferredPasses passes;
    CheckSet(module, property, kindAccepted, wrongKind);
    {
        DURVPropertyImplementation& p = Impl(property);
        CallbackIoLock io(module, DURVPrivate::SetCallbackNeedsIoLock(p));
        DURVMutexGuard guard(module.valueLock);
        store(p);
        DURVPrivate::AtomicStore(p.definition.mustBeSet, uint8_t{0});
        if (p.setCallback != nullptr)
            RunCallback(p.setCallback, property);
        MarkChanged(p);
    }
    passes.Finish();
}

// The checked Get's read under the property's locks: ioLock when its get-callback needs it, then
// valueLock. As for a Set, the passes that the get-callback's Sets ask for run once the locks are
// given back.
template <typename Read>
void CheckedGet(DURVModule& module, DURVPropertyImplementation& p, Read read) {
    DURVPrivate::DeferredPasses passes;
    {
        CallbackIoLock io(module, DURVPrivate::GetCallbackNeedsIoLock(p));
        DURVMutexGuard guard(module.valueLock);
        read();
    }
    passes.Finish();
}

// DirectSet: the kind test, then store and change notice under valueLock.
template <typename Store>
void UncheckedSet(DURVModule& module, DURVProperty& property, bool kindAccepted,
                  char const* wrongKind, Store store) {
    if (!kindAccepted)
        Refuse(module, wrongKind, property);
    DURVPropertyImplementation& p = Impl(property);
    DURVMutexGuard guard(module.valueLock);
    store(p);
    MarkChanged(p);
}

bool IsA(DURVProperty& property, int type) {
    return property.Type() == type;
}

bool IsIntegerOrEnum(DURVProperty& property) {
    return IsA(property, PropertyInteger) || IsA(property, PropertyEnum);
}

bool IsStringOrEnum(DURVProperty& property) {
    return IsA(property, PropertyString) || IsA(property, PropertyEnum);
}

// The property's enumeration, made empty when it has none yet.
DURVEnumStruct& EnumOf(DURVPropertyImplementation& p) {
    if (p.value.value.enumValue == nullptr)
        p.value.value.enumValue = new DURVEnumStruct();
    return *p.value.value.enumValue;
}

Text& StringOf(DURVPropertyImplementation& p) {
    if (p.value.value.stringValue == nullptr)
        p.value.value.stringValue = new Text();
    return *p.value.value.stringValue;
}

// Selection by index with the range reports; without values the selection becomes -1.
void SelectIndex(DURVModule& module, DURVPropertyImplementation& p, long index) {
    DURVEnumStruct& enumeration = EnumOf(p);
    int const count = enumeration.Count();
    bool const inRange = index >= 0 && index < count;
    if (count == 0 && index != -1) {
        DURVStreamedString text;
        text << "Index " << index << " not among possible values for enum property " << NameOf(p)
             << " [-1]";
        module.Report(text.data, DURVSeverity::Error, 0);
    } else if (count != 0 && !inRange) {
        DURVStreamedString text;
        text << "Index " << index << " not among possible values for enum property " << NameOf(p)
             << " [0";
        if (count != 1)
            text << ".." << count - 1;
        text << "]";
        module.Report(text.data, DURVSeverity::Error, 0);
    }
    if (count == 0)
        enumeration.selected = -1;
    else if (inRange)
        enumeration.selected = static_cast<int32_t>(index);
}

// A path text is checked (and only reported) when the subtype asks for it.
void CheckPath(DURVPropertyImplementation& p, Text const& text) {
    int32_t const subType = p.definition.subType;
    if ((subType & PathCheckBit) == 0 || text.length == 0)
        return;
    DURVFile file;
    file.SetLongName(text.data);
    if ((subType & ReadableFileBit) != 0) {
        if (!file.IsReadable())
            DURV::ReportError((text + " does not exist or is not readable.").data, 0);
    } else if ((subType & FolderBit) != 0) {
        if (!file.IsDirectory())
            DURV::ReportError((text + " is not a directory.").data, 0);
    }
}

// The text of the selected value, empty when nothing valid is selected.
Text SelectedText(DURVEnumStruct const& enumeration) {
    if (enumeration.selected < 0 || enumeration.selected >= enumeration.Count())
        return Text();
    return (*enumeration.values)[enumeration.selected];
}

} // namespace

// ---- Set ----

void DURVModule::Set(DURVProperty& property, bool value) {
    CheckedSet(*this, property, IsA(property, PropertyBool),
               "Can't set boolean value for property ",
               [&](DURVPropertyImplementation& p) { p.value.value.boolValue = value; });
}

void DURVModule::Set(DURVProperty& property, long value) {
    CheckedSet(*this, property, IsIntegerOrEnum(property), "Can't set integer value for property ",
               [&](DURVPropertyImplementation& p) {
                   if (p.value.type == PropertyEnum)
                       SelectIndex(*this, p, value);
                   else
                       p.value.value.integerValue = value;
               });
}

void DURVModule::Set(DURVProperty& property, double value) {
    CheckedSet(*this, property, IsA(property, PropertyFloat), "Can't set float value for property ",
               [&](DURVPropertyImplementation& p) { p.value.value.floatValue = value; });
}

void DURVModule::Set(DURVProperty& property, DURVStackedString<40> const& value) {
    CheckedSet(*this, property, IsStringOrEnum(property), "Can't set string value for property ",
               [&](DURVPropertyImplementation& p) {
                   if (p.value.type == PropertyString) {
                       CheckPath(p, value);
                       StringOf(p) = value;
                       return;
                   }
                   DURVEnumStruct& enumeration = EnumOf(p);
                   if (DURVEnumStruct::IsEnumString(value)) {
                       enumeration.FromString(value, p.definition.enumValuesLocked != 0);
                   } else if (enumeration.Count() == 0) {
                       Report((Text("No possible value for property ") + NameOf(p).data).data,
                              DURVSeverity::Error, 0);
                   } else if (!enumeration.Select(value)) {
                       Report((value + " does not match any of the possible values for property " +
                               NameOf(p).data)
                                  .data,
                              DURVSeverity::Error, 0);
                   }
               });
}

void DURVModule::Set(DURVProperty& property, DURVEnumStruct const& value) {
    CheckedSet(*this, property, IsA(property, PropertyEnum), "Can't set enum values for property ",
               [&](DURVPropertyImplementation& p) { EnumOf(p).Copy(value); });
}

void DURVModule::Set(DURVProperty& property, DURVStackedString<40> const& list, int selected) {
    CheckedSet(*this, property, IsA(property, PropertyEnum), "Can't set enum values for property ",
               [&](DURVPropertyImplementation& p) {
                   DURVEnumStruct& enumeration = EnumOf(p);
                   enumeration.FromString(list, false);
                   enumeration.selected = selected;
               });
}

// ---- DirectSet ----

void DURVModule::DirectSet(DURVProperty& property, bool value) {
    UncheckedSet(*this, property, IsA(property, PropertyBool),
                 "Can't set boolean value for property ",
                 [&](DURVPropertyImplementation& p) { p.value.value.boolValue = value; });
}

void DURVModule::DirectSet(DURVProperty& property, long value) {
    UncheckedSet(*this, property, IsIntegerOrEnum(property),
                 "Can't set integer value for property ", [&](DURVPropertyImplementation& p) {
                     if (p.value.type == PropertyEnum)
                         SelectIndex(*this, p, value);
                     else
                         p.value.value.integerValue = value;
                 });
}

void DURVModule::DirectSet(DURVProperty& property, double value) {
    UncheckedSet(*this, property, IsA(property, PropertyFloat),
                 "Can't set float value for property ",
                 [&](DURVPropertyImplementation& p) { p.value.value.floatValue = value; });
}

void DURVModule::DirectSet(DURVProperty& property, DURVEnumStruct const& value) {
    UncheckedSet(*this, property, IsA(property, PropertyEnum),
                 "Can't set enum values for property ",
                 [&](DURVPropertyImplementation& p) { EnumOf(p).Copy(value); });
}

void DURVModule::DirectSet(DURVProperty& property, DURVStackedString<40> const& list,
                           int selected) {
    UncheckedSet(*this, property, IsA(property, PropertyEnum),
                 "Can't set enum values for property ", [&](DURVPropertyImplementation& p) {
                     DURVEnumStruct& enumeration = EnumOf(p);
                     enumeration.FromString(list, false);
                     enumeration.selected = selected;
                 });
}

void DURVModule::DirectSet(DURVProperty& property, DURVStackedString<40> const& value) {
    if (!IsStringOrEnum(property))
        Refuse(*this, "Can't set string value for property ", property);
    DURVPropertyImplementation& p = Impl(property);
    DURVMutexGuard guard(valueLock);
    if (p.value.type == PropertyString) {
        StringOf(p) = value;
        MarkChanged(p);
        return;
    }
    DURVEnumStruct& enumeration = EnumOf(p);
    int count = 0;
    int selection = 0;
    if (std::sscanf(value.data, "%d|%d", &count, &selection) == 2) {
        enumeration.FromString(value, false);
    } else if (enumeration.Count() == 0) {
        guard.Unlock();
        Report((Text("No possible value for enum property ") + NameOf(p).data).data,
               DURVSeverity::Error, 0);
        return;
    } else {
        int found = -1;
        for (int i = 0; i < enumeration.Count() && found < 0; ++i) {
            if ((*enumeration.values)[i] == value)
                found = i;
        }
        if (found >= 0) {
            enumeration.selected = found;
        } else {
            Report((Text("\"") + value.data + "\" not among possible values for enum property " +
                    NameOf(p).data)
                       .data,
                   DURVSeverity::Error, 0);
        }
    }
    MarkChanged(p);
}

// ---- Get ----

void DURVModule::Get(DURVProperty& property, bool& value) {
    if (!IsA(property, PropertyBool))
        Refuse(*this, "Can't get boolean value from property ", property);
    DURVPropertyImplementation& p = Impl(property);
    value = p.value.value.boolValue;
    if (p.getCallback == nullptr)
        return;
    // No lock, but the passes of the callback's Sets still run outside the callback.
    DURVPrivate::DeferredPasses passes;
    RunCallback(p.getCallback, property, &value);
    passes.Finish();
}

void DURVModule::Get(DURVProperty& property, long& value) {
    if (!IsIntegerOrEnum(property))
        Refuse(*this, "Can't get integer value from property ", property);
    DURVPropertyImplementation& p = Impl(property);
    CheckedGet(*this, p, [&] {
        value = p.IntegerValue();
        if (p.getCallback != nullptr)
            RunCallback(p.getCallback, property, &value);
    });
}

void DURVModule::Get(DURVProperty& property, double& value) {
    if (!IsA(property, PropertyFloat))
        Refuse(*this, "Can't get floating point value from property ", property);
    DURVPropertyImplementation& p = Impl(property);
    CheckedGet(*this, p, [&] {
        value = p.value.value.floatValue;
        if (p.getCallback != nullptr)
            RunCallback(p.getCallback, property, &value);
    });
}

void DURVModule::Get(DURVProperty& property, DURVStackedString<40>& value) {
    if (!IsStringOrEnum(property))
        Refuse(*this, "Can't get string value from property ", property);
    DURVPropertyImplementation& p = Impl(property);
    CheckedGet(*this, p, [&] {
        if (p.value.type == PropertyEnum) {
            value = SelectedText(EnumOf(p));
            return;
        }
        if (&value != p.value.value.stringValue)
            value = p.value.value.stringValue != nullptr ? *p.value.value.stringValue : Text();
        if (p.getCallback != nullptr)
            RunCallback(p.getCallback, property, &value);
    });
}

void DURVModule::Get(DURVProperty& property, DURVEnumStruct& value) {
    if (!IsA(property, PropertyEnum))
        Refuse(*this, "Can't get enum values from property ", property);
    DURVPropertyImplementation& p = Impl(property);
    CheckedGet(*this, p, [&] {
        value.Copy(EnumOf(p));
        if (p.getCallback != nullptr) {
            long selection = 0;
            RunCallback(p.getCallback, property, &selection);
            value.selected = static_cast<int32_t>(selection);
        }
    });
}

// ---- Reads under a given module's locks ----

namespace {

// Holds module's ioLock, then its valueLock, for the read.
struct ReadLocks {
    explicit ReadLocks(DURVModule& module) : io(module.ioLock), value(module.valueLock) {}
    DURVMutexGuard io;
    DURVMutexGuard value;
};

} // namespace

bool DURVModule::Get(DURVModule& module, DURVProperty& property, bool& value) {
    ReadLocks locks(module);
    if (!IsA(property, PropertyBool))
        return false;
    property.Get(value);
    return true;
}

bool DURVModule::Get(DURVModule& module, DURVProperty& property, long& value) {
    ReadLocks locks(module);
    if (!IsIntegerOrEnum(property))
        return false;
    property.Get(value);
    return true;
}

bool DURVModule::Get(DURVModule& module, DURVProperty& property, double& value) {
    ReadLocks locks(module);
    if (!IsA(property, PropertyFloat))
        return false;
    property.Get(value);
    return true;
}

bool DURVModule::Get(DURVModule& module, DURVProperty& property, DURVStackedString<40>& value) {
    ReadLocks locks(module);
    if (IsA(property, PropertyString)) {
        property.Get(property.StringValue());
        value = property.StringValue();
        return true;
    }
    if (!IsA(property, PropertyEnum))
        return false;
    property.Get(property.EnumValues());
    value = SelectedText(property.EnumValues());
    return true;
}

bool DURVModule::Get(DURVModule& module, DURVProperty& property, DURVEnumStruct& value) {
    ReadLocks locks(module);
    if (!IsA(property, PropertyEnum))
        return false;
    property.Get(property.EnumValues());
    value.Copy(property.EnumValues());
    return true;
}

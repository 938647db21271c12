// Reading any property of the running diagram by its full name, through its owner module, and
// the engine's shutdown time-out.
#include "durv_engine_properties.h"

#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_property.h"
#include "durv_property_action_owner.h"
#include "durv_report.h"

namespace {

constexpr int ErrorLevel = 1;
constexpr long DefaultShutdownTimeout = 10000000;

// Holds the engine's symbol-table lock for its scope.
class SymbolTableLock {
public:
    SymbolTableLock() { DURVPrivate::kernel->LockSymbols(); }
    ~SymbolTableLock() { DURVPrivate::kernel->UnlockSymbols(); }
    SymbolTableLock(SymbolTableLock const&) = delete;
    SymbolTableLock& operator=(SymbolTableLock const&) = delete;
};

// The property of that name with an owner to read it through, or null.
DURVProperty* FindProperty(char const* name) {
    DURVProperty* property = DURVPrivate::kernel->Property(name);
    return property && property->Owner() ? property : nullptr;
}

// Reports a failed read and throws ModuleError when the caller gave no found flag; else marks
// it not found.
void Fail(bool* found, DURVStackedString<40> const& text) {
    if (!found)
        DURVPrivate::KernelError(text.data, ErrorLevel);
    *found = false;
}

DURVStackedString<40> Undefined(char const* name) {
    return DURVStackedString<40>("Can't get value of property ") + name +
           ". The symbol is undefined.";
}

} // namespace

DURVStackedString<40> DURV::GetStringProperty(char const* name, bool* found) {
    DURVStackedString<40> text;
    SymbolTableLock lock;
    try {
        DURVProperty* property = FindProperty(name);
        if (!property) {
            Fail(found, Undefined(name));
        } else if (property->Type() == PropertyString || property->Type() == PropertyEnum) {
            DURVPrivate::OwnerGet(*property->Owner(), *property, text);
            if (found)
                *found = true;
        } else {
            Fail(found, DURVStackedString<40>("Can't get string value of property ") + name +
                            ". It is not a string or an enum.");
        }
    } catch (...) {
        if (!found)
            throw;
        *found = false;
        return DURVStackedString<40>();
    }
    return text;
}

DURVEnumStruct DURV::GetEnumsProperty(char const* name, bool* found) {
    DURVEnumStruct const none(nullptr, -1); // no values, selected index -1
    DURVEnumStruct values(none);
    SymbolTableLock lock;
    try {
        DURVProperty* property = FindProperty(name);
        if (!property) {
            Fail(found, Undefined(name));
        } else if (property->Type() == PropertyEnum) {
            DURVPrivate::OwnerGet(*property->Owner(), *property, values);
            if (found)
                *found = true;
        } else {
            Fail(found, DURVStackedString<40>("Can't get string value of property ") + name +
                            ". It is not an enum.");
        }
    } catch (...) {
        if (!found)
            throw;
        *found = false;
        return none;
    }
    return values;
}

long DURVPrivate::ShutdownTimeout() {
    bool found = false;
    long const timeout = DURV::GetIntegerProperty("Engine.shutdownTimeout", &found);
    return found && timeout >= 0 ? timeout : DefaultShutdownTimeout;
}

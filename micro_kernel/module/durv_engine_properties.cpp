// Reading any property of the running diagram by its full name, through its owner module, and
// the engine's shutdown time-out.
#include "durv_engine_properties.h"

#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_locked_places.h"
#include "durv_property.h"
#include "durv_property_action_owner.h"
#include "durv_report.h"
#include "durv_symbol_table_lock.h"
#include "durv_wait_results.h"

namespace {

constexpr int ErrorLevel = 1;
constexpr long DefaultShutdownTimeout = 10000000;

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

// Reads the property of that name through its owner module, the symbol table locked from the
// lookup to the end of the read, when `accepts` takes its type (`expected` names the types in
// the refusal). Failures as the header says, the failure's result being `failed`.
template <typename Value, typename Accepts>
Value ReadThroughOwner(char const* name, bool* found, Accepts accepts, char const* expected,
                       Value const& failed) {
    Value value(failed);
    // A property callback or a sequential Core holds locks that come after the engine's: waiting
    // for the engine there may close a cycle with the engine's own reads and passes.
    DURVStackedString<40> const call =
        DURVStackedString<40>("Reading property ") + name + " by name";
    if (DURVPrivate::RefusedHere(DURVPrivate::LockedCall::Symbols, call.data)) {
        if (!found)
            throw DURVPrivate::ModuleError;
        *found = false;
        return failed;
    }
    DURVPrivate::SymbolTableLock lock;
    try {
        DURVProperty* property = FindProperty(name);
        if (!property) {
            Fail(found, Undefined(name));
        } else if (accepts(property->Type())) {
            DURVPrivate::OwnerGet(*property->Owner(), *property, value);
            if (found)
                *found = true;
        } else {
            Fail(found, DURVStackedString<40>("Can't get string value of property ") + name +
                            ". It is not " + expected + ".");
        }
    } catch (...) {
        if (!found)
            throw;
        *found = false;
        return failed;
    }
    return value;
}

} // namespace

DURVStackedString<40> DURV::GetStringProperty(char const* name, bool* found) {
    return ReadThroughOwner(
        name, found, [](int type) { return type == PropertyString || type == PropertyEnum; },
        "a string or an enum", DURVStackedString<40>());
}

DURVEnumStruct DURV::GetEnumsProperty(char const* name, bool* found) {
    return ReadThroughOwner(
        name, found, [](int type) { return type == PropertyEnum; }, "an enum",
        DURVEnumStruct(nullptr, -1)); // no values, selected index -1
}

long DURVPrivate::ShutdownTimeout() {
    bool found = false;
    long const timeout = DURV::GetIntegerProperty("Engine.shutdownTimeout", &found);
    return found && timeout >= 0 ? timeout : DefaultShutdownTimeout;
}

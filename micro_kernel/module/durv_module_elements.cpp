// Dynamic creation of a module's elements: names, placement at the re-declaration cursor,
// engine registration and the special properties of inputs and outputs. Each creation registers
// under ioLock; the engine takes its symbol-table lock inside each registration
// (durv_lock_order.h).
#include <algorithm>
#include <memory>

#include "durv_action.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_lock_order.h"
#include "durv_locked_places.h"
#include "durv_module.h"
#include "durv_module_registration.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_property_callbacks.h"
#include "durv_regexp.h"

namespace {

using DURVPrivate::Standard;

using Text = DURVStackedString<40>;

char const ElementNamePattern[] = "^[a-zA-Z][a-zA-Z_0-9]*$";
char const OutputNamePattern[] = "^[a-zA-Z][a-zA-Z_0-9\\.:]*$";

// Builds the expression anew for each test and runs it over the whole name, taking the length from
// a Text copy of the name.
bool NameMatches(char const* elementName, char const* pattern) {
    DURVRegExp expression(pattern, 0);
    return expression.exec(elementName, Text(elementName).length);
}

// What placement needs to know of each kind of element.
template <typename T> struct Element;

// Placement works on these static helpers. Remove is what Place uses to drop elements it skips or
// replaces; Unlist is what TakeBack uses to drop a refused input or output. Properties and actions
// have no Unlist because TakeBack handles only inputs and outputs.
template <> struct Element<DURVInput> {
    static Text const& FullName(DURVInput* e) { return e->Name(); }
    static char const* DefinitionName(DURVInput* e) {
        return static_cast<DURVInputImplementation*>(e)->definition.name;
    }
    // The definition name is ignored here: the creator fills in the whole element after placement.
    static DURVInput* Make(char const*) { return new DURVInputImplementation(); }
    static void Remove(DURVModule& module, DURVInput* e) DURV_REQUIRES(module.ioLock) {
        module.RemoveInput(e);
    }
    static void Unlist(DURVModule& module, DURVInput* e) DURV_REQUIRES(module.ioLock) {
        module.RemoveInputX(e);
    }
};

template <> struct Element<DURVOutput> {
    static Text const& FullName(DURVOutput* e) { return e->Name(); }
    static char const* DefinitionName(DURVOutput* e) {
        return static_cast<DURVOutputImplementation*>(e)->definition.name;
    }
    static DURVOutput* Make(char const*) { return new DURVOutputImplementation(); }
    static void Remove(DURVModule& module, DURVOutput* e) DURV_REQUIRES(module.ioLock) {
        module.RemoveOutput(e);
    }
    static void Unlist(DURVModule& module, DURVOutput* e) DURV_REQUIRES(module.ioLock) {
        module.RemoveOutputX(e);
    }
};

template <> struct Element<DURVProperty> {
    static Text const& FullName(DURVProperty* e) { return e->Name(); }
    static char const* DefinitionName(DURVProperty* e) {
        return static_cast<DURVPropertyImplementation*>(e)->definition.name;
    }
    static DURVProperty* Make(char const*) { return new DURVPropertyImplementation(); }
    static void Remove(DURVModule& module, DURVProperty* e) DURV_REQUIRES(module.ioLock) {
        module.RemoveProperty(e);
    }
};

template <> struct Element<DURVAction> {
    static Text const& FullName(DURVAction* e) { return e->Name(); }
    static char const* DefinitionName(DURVAction* e) {
        return static_cast<DURVActionImplementation*>(e)->definition.name;
    }
    // The creator gives the action its handlers; the definition name is its identity.
    static DURVAction* Make(char const* definitionName) {
        // Only the definition name is set, with no handler and not allowed when stopped; NewAction
        // sets the handler and that flag once the action is known to be new.
        DURVActionDefinition const identity{definitionName, nullptr, false};
        return new DURVActionImplementation(identity, nullptr, 0);
    }
    static void Remove(DURVModule& module, DURVAction* e) DURV_REQUIRES(module.ioLock) {
        module.RemoveAction(e);
    }
};

// Places an element of that full name at the cursor: appended without a cursor; else the one
// found from the cursor on is kept (same definition entry) or replaced, the elements between
// the cursor and it are removed, and a name not found goes in just before the cursor.
template <typename T>
DURVListItem<T*>* Place(DURVModule& module, DURVList<T*>& list, DURVListItem<T*>*& cursor,
                        Text const& fullName, char const* definitionName, bool& created)
    DURV_REQUIRES(module.ioLock) {
    using Kind = Element<T>;
    // Stays true on every path but one: an element found with the same definition entry is the
    // only one kept as it was.
    created = true;
    // With no cursor every placement appends, and the cursor stays null, so each later placement
    // appends too.
    if (cursor == nullptr)
        return list.Append(Kind::Make(definitionName));
    DURVListItem<T*>* found = cursor;
    // The search starts at the cursor, so elements before it are never matched or removed.
    while (found != nullptr && Kind::FullName(found->value) != fullName)
        found = found->Next();
    // The cursor is left where it was, so the next placement searches from the same element.
    if (found == nullptr) {
        auto* fresh = new DURVListItem<T*>(Kind::Make(definitionName));
        list.InsertBefore(cursor, fresh);
        return fresh;
    }
    // Each element between the cursor and the match is removed. The cursor is moved on before its
    // element goes, so it never rests on a dropped item. Example: list A B C D with the cursor at
    // B, placing D removes B and C.
    while (cursor != found) {
        T* doomed = cursor->value;
        cursor = cursor->Next();
        Kind::Remove(module, doomed);
    }
    // This compares pointers, not text. The element is kept only when it came from the very same
    // definition name array; equal text held elsewhere counts as a different definition.
    if (Kind::DefinitionName(found->value) == definitionName) {
        // The cursor moves past the kept element, so the next placement searches after it. In the
        // example above, the cursor becomes D's successor, which is null.
        created = false;
        cursor = found->Next();
        return found;
    }
    // The new element goes in after the old one before the old one is removed, so found->Next() is
    // still valid when the cursor is set. The replacement then takes the old element's place in
    // the order.
    auto* fresh = new DURVListItem<T*>(Kind::Make(definitionName));
    list.InsertAfter(found, fresh);
    cursor = fresh->Next();
    Kind::Remove(module, found->value);
    return fresh;
}

// Counts the items before the given one, from zero; an item not in the list gives the list's
// length.
template <typename T> int PositionOf(DURVList<T*> const& list, DURVListItem<T*> const* item) {
    int position = 0;
    for (DURVListItem<T*>* walk = list.First(); walk != nullptr && walk != item;
         walk = walk->Next())
        ++position;
    return position;
}

// The module name, a dot and the short name.
Text FullNameOf(DURVModule const& module, char const* shortName) {
    return module.NameCopy() + "." + shortName;
}

// The caller must pass a property that really is a DURVPropertyImplementation; there is no check.
DURVPropertyImplementation& Impl(DURVProperty* property) {
    return *static_cast<DURVPropertyImplementation*>(property);
}

} // namespace

// ---- Placement ----

DURVInput* DURVModule::NewInputX(DURVStackedString<40> const& fullName, char const* definitionName,
                                 bool& created, int& index) {
    DURVListItem<DURVInput*>* item =
        Place(*this, inputs, inputCursor, fullName, definitionName, created);
    // The index is taken after placement, so it reflects any removals Place just made.
    index = PositionOf(inputs, item);
    return item->value;
}

DURVOutput* DURVModule::NewOutputX(DURVStackedString<40> const& fullName,
                                   char const* definitionName, bool& created, int& index) {
    DURVListItem<DURVOutput*>* item =
        Place(*this, outputs, outputCursor, fullName, definitionName, created);
    index = PositionOf(outputs, item);
    return item->value;
}

DURVProperty* DURVModule::NewPropertyX(DURVStackedString<40> const& fullName,
                                       char const* definitionName, bool& created) {
    return Place(*this, properties, propertyCursor, fullName, definitionName, created)->value;
}

DURVAction* DURVModule::NewActionX(DURVStackedString<40> const& fullName,
                                   char const* definitionName, bool& created) {
    return Place(*this, actions, actionCursor, fullName, definitionName, created)->value;
}

// ---- Creation ----

namespace {

// The steps every creation shares before placement: the dying test, the definition and name
// tests. Returns the short name. Failures release the creator's ioLock before they raise.
Text CheckCreation(DURVModule& module, DURVMutexGuard& guard, char const* definitionName,
                   char const* elementName, char const* badDefinition, char const* badName,
                   char const* pattern) DURV_REQUIRES(guard) {
    // The dying test comes first, so a dying module never reports definition or name errors. Each
    // branch unlocks before calling Error, so the error report runs without ioLock.
    if (module.IsDying()) {
        guard.Unlock();
        throw DURVPrivate::ModuleDeath;
    }
    if (definitionName == nullptr) {
        guard.Unlock();
        module.Error(badDefinition, 2, 0);
        throw DURVPrivate::ModuleError;
    }
    // A null element name skips the pattern test: the definition name then becomes the short name
    // untested.
    if (elementName != nullptr && !NameMatches(elementName, pattern)) {
        guard.Unlock();
        module.Error((Text(badName) + elementName).data, 1, 0);
        throw DURVPrivate::ModuleError;
    }
    // Example: element name null and definition name "image" gives the short name "image"; element
    // name "left" gives "left".
    return Text(elementName != nullptr ? elementName : definitionName);
}

// Releases the guard, reports the full name as an existing symbol, and always throws, so the
// creator's code after the call never runs.
[[noreturn]] void RefuseSymbol(DURVModule& module, DURVMutexGuard& guard, char const* what,
                               Text const& fullName) DURV_RELEASE(guard) {
    guard.Unlock();
    module.Error((Text(what) + fullName.data + ". The symbol already exists.").data, 1, 0);
    throw DURVPrivate::ModuleError;
}

// The special properties of an input or output in the making, each with its value and
// callbacks and counted as a standard property. When the creation is refused, TakeBack removes
// them again, with their registrations.
class SpecialProperties {
public:
    template <typename Value>
    DURVProperty* Add(DURVModule& module, DURVPrivate::Standard which, Text const& shortName,
                      char const* suffix, Value value) DURV_REQUIRES(module.ioLock) {
        // The property's short name is the element's short name plus the suffix.
        // NewSpecialProperty then adds the module name: "image" plus ".subsampling" in module
        // "cam" gives "cam.image.subsampling". If NewSpecialProperty throws, nothing is recorded
        // here, since it has already removed its own property.
        DURVProperty* property = module.NewSpecialProperty(
            DURVPrivate::StandardPropertyOf(which).definition, (shortName + suffix).data);
        // The property is recorded, and then counted, before its value and callbacks are set. If
        // those steps throw, TakeBack still finds it, and the count stays balanced.
        made[count++] = property;
        ++module.nbStandardProperties;
        Impl(property).value.Copy(DURVPropertyValue(value));
        DURVPrivate::InstallCallbacks(*property, which);
        return property;
    }

    // Removes the properties newest first. Each removal undoes the count added for that property
    // in Add.
    void TakeBack(DURVModule& module) DURV_REQUIRES(module.ioLock) {
        while (count > 0) {
            module.RemoveProperty(made[--count]);
            --module.nbStandardProperties;
        }
    }

private:
    // An input makes at most two special properties and an output three, so three slots are always
    // enough.
    DURVProperty* made[3] = {}; // at most an output's three, newest last
    int count = 0;
};

// Takes back an input or output refused after its registration: its special properties, its
// registration and the element itself, so that the module is as it was before the creation.
template <typename T>
void TakeBack(DURVModule& module, SpecialProperties& specials, T* element, Text const& fullName)
    DURV_REQUIRES(module.ioLock) {
    // The special properties go first, then the element's registration by full name, and last the
    // element itself from its list.
    specials.TakeBack(module);
    DURVPrivate::DropRegistration(module, fullName);
    Element<T>::Unlist(module, element);
}

} // namespace

DURVInput* DURVModule::NewInput(DURVInputDefinition const& source, char const* elementName) {
    // With no component, the input is a module's own: it gets a reader type property only for a
    // known reader type, and no component signal is sent.
    return CreateInput(source, elementName, nullptr);
}

DURVOutput* DURVModule::NewOutput(DURVOutputDefinition const& source, char const* elementName) {
    // With no component, there is no model name, the output's buffer is allocated at once, and the
    // module-output signal is sent.
    return CreateOutput(source, elementName, nullptr, nullptr);
}

DURVInput* DURVModule::CreateInput(DURVInputDefinition const& source, char const* elementName,
                                   DURVComponent* component) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Symbols, "NewInput");
    // ioLock is held from here to the return or the throw. Each engine registration below runs
    // under it.
    DURVMutexGuard guard(ioLock);
    Text const shortName = CheckCreation(
        *this, guard, source.name, elementName, "Call to NewInput failed. Bad input definition.",
        "Trying to create an input with an invalid name: ", ElementNamePattern);
    Text const fullName = FullNameOf(*this, shortName.data);
    bool created = false;
    int index = 0;
    DURVInput* input = NewInputX(fullName, source.name, created, index);
    // An element kept by placement is returned as it stands: it is not refilled, registered again
    // or signalled, and it gets no new special properties.
    if (!created)
        return input;
    // All fields are set before registration, so the engine sees a complete input.
    auto& made = *static_cast<DURVInputImplementation*>(input);
    made.name = fullName;
    made.shortName = shortName;
    made.definition = source;
    made.ownerModule = this;
    made.ownerComponent = component;
    DURV_RANK_LOCK(&made.inputMutex, DURVPrivate::LockLevel::InputMutex, this, "inputMutex",
                   fullName.data);
    if (!DURVPrivate::kernel->RegisterInput(input)) {
        // The input is unlisted before RefuseSymbol unlocks, so a refused name leaves no element
        // in the list.
        RemoveInputX(input);
        RefuseSymbol(*this, guard, "Can't create input ", fullName);
    }
    // Only names the engine accepted are recorded here.
    registeredNames.Append(fullName);
    SpecialProperties specials;
    try {
        // This Add and the reader type Add below are the only steps that can throw after
        // registration. Their failure takes back the input, its registration and any special
        // property already made, then rethrows.
        specials.Add(*this, Standard::InputSubsampling, shortName, ".subsampling",
                     static_cast<long>(source.subsampling));
        // Every input of a component gets its reader type property; a module's only for a
        // known type.
        if (component != nullptr ||
            (source.readerType >= FifoReader && source.readerType <= LastOrNextReader))
            made.readerTypeProperty =
                specials.Add(*this, Standard::InputReaderType, shortName, ".readerType",
                             static_cast<long>(source.readerType));
    } catch (...) {
        TakeBack(*this, specials, input, fullName);
        throw;
    }
    // The index is the placement position taken in NewOutputX's sibling NewInputX, counted from
    // zero.
    if (component != nullptr)
        DURVPrivate::kernel->SignalNewComponentInput(fullName.data, NameCopy().data, shortName.data,
                                                     index);
    return input;
}

DURVOutput* DURVModule::CreateOutput(DURVOutputDefinition const& source, char const* elementName,
                                     DURVComponent* component, char const* modelName) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Symbols, "NewOutput");
    DURVMutexGuard guard(ioLock);
    // A component's output names follow the input rule; a module's may hold dots and colons.
    Text const shortName = CheckCreation(
        *this, guard, source.name, elementName, "Call to NewOutput failed. Bad output definition.",
        "Trying to create an output with an invalid name: ",
        component != nullptr ? ElementNamePattern : OutputNamePattern);
    Text const fullName = FullNameOf(*this, shortName.data);
    bool created = false;
    int index = 0;
    DURVOutput* output = NewOutputX(fullName, source.name, created, index);
    if (!created)
        return output;
    auto& made = *static_cast<DURVOutputImplementation*>(output);
    // Monitor creation and the buffer are the steps that can fail before registration. Their catch
    // only unlists the output, since nothing is registered yet.
    try {
        // A subsampling below 1 would publish nothing ever: such an output publishes every write.
        made.monitor = DURVIOMonitorImplementation::CreateMonitor(
            &killEvent, output, source.fifoSize, std::max(1, source.outputSubsampling));
        made.name = fullName;
        made.shortName = shortName;
        // The second name starts as the full name; it is what the module-output signal reports.
        made.secondName = fullName;
        made.definition = source;
        // Only the output's own copy of the definition is marked as a vector; the source
        // definition is unchanged. A buffer size of 1 leaves the type as defined.
        if (source.bufferSize != 1)
            made.definition.type.code |= DURVType::Vector;
        made.ownerModule = this;
        made.ownerComponent = component;
        DURV_RANK_LOCK(&made.outputMutex, DURVPrivate::LockLevel::OutputMutex, this, "outputMutex",
                       fullName.data);
        DURV_RANK_LOCK(&made.monitor->mutex, DURVPrivate::LockLevel::FifoMutex, this,
                       "the FIFO's mutex", fullName.data);
        // A component's Start allocates the buffers of its outputs.
        if (component != nullptr)
            made.modelName = modelName;
        else
            made.AllocOutputBuffer(source.bufferSize, true);
    } catch (...) {
        // A refused FIFO or buffer leaves no output behind, as a refused name does.
        RemoveOutputX(output);
        throw;
    }
    // Registration comes after the try block, so a refused symbol goes through RefuseSymbol rather
    // than the catch above.
    if (!DURVPrivate::kernel->RegisterOutput(output)) {
        RemoveOutputX(output);
        RefuseSymbol(*this, guard, "Can't create output ", fullName);
    }
    registeredNames.Append(fullName);
    SpecialProperties specials;
    try {
        specials.Add(*this, Standard::OutputSubsampling, shortName, ".subsampling",
                     static_cast<long>(source.outputSubsampling));
        // The special property holds the FIFO size from the definition.
        specials.Add(*this, Standard::OutputFifoSize, shortName, ".fifosize",
                     static_cast<long>(source.fifoSize));
        DURVProperty* periodic =
            specials.Add(*this, Standard::OutputPeriodic, shortName, ".periodic",
                         PeriodicPropertyDefinition.defaultValue->value.boolValue);
        // The periodic flag is read back from the property after its callbacks are installed,
        // starting from the definition's default value.
        made.periodic = periodic->BoolValue() ? 1 : 0;
        // The empty parentheses zero every entry. The allocation sits inside the try, so its
        // failure also takes back the output.
        made.timestampHistory = new int64_t[DURVOutputImplementation::HistorySize]();
    } catch (...) {
        TakeBack(*this, specials, output, fullName);
        throw;
    }
    // A component output reports its short name, and a module output reports its second name. Both
    // report the index from placement.
    if (component != nullptr)
        DURVPrivate::kernel->SignalNewComponentOutput(fullName.data, NameCopy().data,
                                                      shortName.data, index);
    else
        DURVPrivate::kernel->SignalNewModuleOutput(fullName.data, NameCopy().data,
                                                   made.secondName.data, index);
    return output;
}

DURVProperty* DURVModule::NewProperty(DURVPropertyDefinition const& source,
                                      char const* elementName) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Symbols, "NewProperty");
    DURVMutexGuard guard(ioLock);
    // A definition without a default value has nothing to start the property from.
    char const* const definitionName = source.defaultValue != nullptr ? source.name : nullptr;
    Text const shortName =
        CheckCreation(*this, guard, definitionName, elementName,
                      "Call to NewProperty failed. Bad property definition.",
                      "Trying to create a property with an invalid name: ", ElementNamePattern);
    Text const fullName = FullNameOf(*this, shortName.data);
    bool created = false;
    // source.name is passed here, rather than definitionName, because CheckCreation has already
    // thrown if the default value was missing.
    DURVProperty* property = NewPropertyX(fullName, source.name, created);
    if (!created)
        return property;
    DURVPropertyImplementation& made = Impl(property);
    made.fullName = fullName;
    made.shortName = shortName;
    // The definition is copied without its default value; the value itself is copied from that
    // default on the next line.
    made.definition.CopyWithoutDefault(source);
    made.value.Copy(*source.defaultValue);
    made.owner = this;
    if (!DURVPrivate::kernel->RegisterProperty(property)) {
        // The property is removed before RefuseSymbol unlocks, so a refused name leaves nothing in
        // the list.
        RemovePropertyX(property);
        RefuseSymbol(*this, guard, "Can't create property ", fullName);
    }
    registeredNames.Append(fullName);
    return property;
}

DURVAction* DURVModule::NewAction(DURVActionDefinition const& source, char const* elementName) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Symbols, "NewAction");
    DURVMutexGuard guard(ioLock);
    Text const shortName = CheckCreation(
        *this, guard, source.name, elementName, "Call to NewAction failed. Bad action definition.",
        "Trying to create an action with an invalid name: ", ElementNamePattern);
    Text const fullName = FullNameOf(*this, shortName.data);
    bool created = false;
    DURVAction* action = NewActionX(fullName, source.name, created);
    // The cast is made before the created test, because both new and kept actions get their index
    // set below.
    auto& placed = *static_cast<DURVActionImplementation*>(action);
    // A kept action keeps its handlers and flags; only its index is recomputed.
    if (created) {
        placed.fullName = fullName;
        placed.shortName = shortName;
        // A definition without handlers gives an action that does nothing.
        placed.definition.function =
            source.function != nullptr ? new DURVActionFunction(*source.function) : nullptr;
        // This also replaces the false flag that Element<DURVAction>::Make gave the action.
        placed.definition.allowedWhenStopped = source.allowedWhenStopped;
        placed.owner = this;
        // On refusal, the action is unlisted before RefuseSymbol unlocks and throws.
        if (!DURVPrivate::kernel->RegisterAction(action)) {
            RemoveActionX(action);
            RefuseSymbol(*this, guard, "Can't create action ", fullName);
        }
        registeredNames.Append(fullName);
    }
    // The index is the action's position: that of the action just before the cursor.
    placed.index = actions.count - 1;
    if (actionCursor != nullptr) {
        int position = 0;
        DURVListItem<DURVAction*>* walk = actions.First();
        // The walk compares the actions held in the items, not the items, and counts the items
        // before the cursor's action.
        while (walk != nullptr && walk->value != actionCursor->value) {
            walk = walk->Next();
            ++position;
        }
        if (walk != nullptr)
            placed.index = position > 0 ? position - 1 : 0;
    }
    return action;
}

DURVProperty* DURVModule::NewSpecialProperty(DURVPropertyDefinition const& source,
                                             char const* elementName) {
    // There is no dying test, name test or locking here. SpecialProperties::Add calls this with
    // ioLock already held.
    char const* const shortName = elementName != nullptr ? elementName : source.name;
    // A short name starting with a backslash is taken as the full name without the backslash and
    // without the module prefix. The stored short name keeps the backslash.
    Text const fullName = shortName != nullptr && shortName[0] == '\\'
                              ? Text(shortName + 1)
                              : FullNameOf(*this, shortName);
    // The unique_ptr owns the property until the list item exists, so a throwing allocation of the
    // item frees it.
    auto fresh = std::make_unique<DURVPropertyImplementation>();
    fresh->fullName = fullName;
    fresh->shortName = shortName;
    fresh->definition.CopyWithoutDefault(source);
    fresh->value.Copy(*source.defaultValue);
    fresh->owner = this;
    auto* item = new DURVListItem<DURVProperty*>(fresh.get());
    DURVPropertyImplementation* made = fresh.release();
    // Special properties always go to the front of the list, ahead of every other property,
    // whatever the property cursor is. The newest special property comes first.
    if (properties.first != nullptr)
        properties.InsertBefore(properties.first, item);
    else
        properties.Append(item);
    // Here, unlike in the creators, there is no guard to release: the error is reported and thrown
    // with the caller's lock still held.
    if (!DURVPrivate::kernel->RegisterProperty(made)) {
        // A refused property leaves nothing behind.
        RemovePropertyX(made);
        Error(
            (Text("Can't create property ") + fullName.data + ". The symbol already exists.").data,
            1, 0);
        throw DURVPrivate::ModuleError;
    }
    // Only names the engine accepted are recorded.
    registeredNames.Append(fullName);
    return made;
}

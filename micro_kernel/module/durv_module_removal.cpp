// Removal of a module's elements (with their special properties and registrations) and the
// renaming of a module with everything it registered.
#include <cstring>

#include "durv_action.h"
#include "durv_base_clock.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_locked_places.h"
#include "durv_module.h"
#include "durv_module_registration.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_structure_change.h"

namespace {

using DURVPrivate::DropRegistration;
using Text = DURVStackedString<40>;

// Unlinks and deletes the item holding element; an element not in the list stays alive.
template <typename T> void Unlink(DURVList<T*>& list, T* element) {
    for (DURVListItem<T*>* item = list.First(); item != nullptr; item = item->Next()) {
        if (item->value == element) {
            delete element;
            list.Remove(item);
            return;
        }
    }
}

// Removes the special property "<short name><suffix>" of an element.
void RemoveSpecial(DURVModule& module, char const* shortName, char const* suffix)
    DURV_REQUIRES(module.ioLock) {
    module.RemoveProperty(module.Property((Text(shortName) + suffix).data));
    --module.nbStandardProperties;
}

// The first input connected to the output, or null.
DURVInput* FirstConnected(DURVOutputImplementation& output) {
    DURVMutexGuard guard(output.outputMutex);
    return output.connectedInputs.count != 0 ? output.connectedInputs.First()->value : nullptr;
}

} // namespace

void DURVPrivate::DropRegistration(DURVModule& module, Text const& fullName) {
    DURVPrivate::kernel->UnregisterSymbol(fullName.data);
    DURVListItem<Text>* entry = module.registeredNames.Find(fullName);
    if (entry != nullptr)
        module.registeredNames.Remove(entry);
}

void DURVModule::RemoveInputX(DURVInput* input) {
    Unlink(inputs, input);
}

void DURVModule::RemoveOutputX(DURVOutput* output) {
    Unlink(outputs, output);
}

void DURVModule::RemovePropertyX(DURVProperty* property) {
    Unlink(properties, property);
}

void DURVModule::RemoveActionX(DURVAction* action) {
    Unlink(actions, action);
}

void DURVModule::RemoveProperty(DURVProperty* property) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Symbols, "RemoveProperty");
    DropRegistration(*this, property->Name());
    RemovePropertyX(property);
}

void DURVModule::RemoveAction(DURVAction* action) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Symbols, "RemoveAction");
    DropRegistration(*this, action->Name());
    RemoveActionX(action);
}

void DURVModule::RemoveInput(DURVInput* input) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Diagram, "RemoveInput");
    DURVPrivate::StructureChange bracket("Removing an input");
    auto& removed = *static_cast<DURVInputImplementation*>(input);
    // The engine's own Detach: the removal was admitted, and DURV::Detach is component code's,
    // refused in the places of durv_locked_places.h as this removal is.
    if (input->ConnectedOutput() != nullptr)
        DURVPrivate::kernel->Detach(*input->ConnectedOutput(), *input);
    RemoveSpecial(*this, removed.shortName.data, ".subsampling");
    if (removed.readerTypeProperty != nullptr) {
        RemoveProperty(removed.readerTypeProperty);
        removed.readerTypeProperty = nullptr;
        --nbStandardProperties;
    }
    DropRegistration(*this, removed.name);
    DURVPrivate::kernel->SignalInputRemoval(removed.name.data);
    RemoveInputX(input);
}

void DURVModule::RemoveOutput(DURVOutput* output) {
    DURVPrivate::RefuseHere(DURVPrivate::LockedCall::Diagram, "RemoveOutput");
    DURVPrivate::StructureChange bracket("Removing an output");
    auto& removed = *static_cast<DURVOutputImplementation*>(output);
    // The engine's detach takes the input out of the list, under outputMutex.
    while (DURVInput* connected = FirstConnected(removed))
        DURVPrivate::kernel->Detach(*output, *connected);
    RemoveSpecial(*this, removed.shortName.data, ".subsampling");
    RemoveSpecial(*this, removed.shortName.data, ".fifosize");
    RemoveSpecial(*this, removed.shortName.data, ".periodic");
    DropRegistration(*this, removed.name);
    DURVPrivate::kernel->SignalOutputRemoval(removed.name.data);
    RemoveOutputX(output);
}

void DURVModule::Rename(char const* oldName, char const* newName) {
    // It takes ioLock, which a removal holds while it detaches, and changes the diagram's names.
    if (DURVPrivate::RefusedHere(DURVPrivate::LockedCall::Diagram, "Rename"))
        return;
    // No lock of the engine: it reads the names with none, and each text a rename replaces is
    // kept until the module is deleted (durv_element_name.h).
    {
        // A Dynamic pass on another thread may change the lists meanwhile. The clock's
        // re-registration below calls the engine: it runs after the lock is given back.
        DURVMutexGuard guard(ioLock);
        for (DURVInput* input : inputs)
            static_cast<DURVInputImplementation*>(input)->Rename(oldName, newName);
        for (DURVOutput* output : outputs)
            static_cast<DURVOutputImplementation*>(output)->Rename(oldName, newName);
        for (DURVProperty* property : properties)
            static_cast<DURVPropertyImplementation*>(property)->Rename(oldName, newName);
        for (DURVAction* action : actions)
            static_cast<DURVActionImplementation*>(action)->Rename(oldName, newName);
        DURVModuleBase::Rename(oldName, newName);
        Text const from(oldName);
        Text const to(newName);
        for (Text& entry : registeredNames) {
            bool const startsWithOld =
                entry.length >= from.length && std::memcmp(entry.data, from.data, from.length) == 0;
            if (startsWithOld && (entry.length == from.length || entry.data[from.length] == '.'))
                entry = to + (entry.data + from.length);
        }
    }
    if (auto* clock = dynamic_cast<DURVBaseClock*>(this))
        clock->RenameClock(newName);
}

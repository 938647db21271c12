// The component's Dynamic pass and its own element creation operations.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "durv_component.h"
#include "durv_component_shutdown_gate.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_structure_change.h"
#include "durv_symbol_table_lock.h"
#include "durv_wait_results.h"

namespace {

// The item after the first n items from item on; null when the list ends before.
template <typename T> DURVListItem<T>* Skip(DURVListItem<T>* item, int32_t n) {
    for (uint32_t i = 0; item && i < static_cast<uint32_t>(n); ++i)
        item = item->Next();
    return item;
}

// The values from item to the end of its list.
template <typename T> std::vector<T> Tail(DURVListItem<T>* item) {
    std::vector<T> values;
    for (; item; item = item->Next())
        values.push_back(item->value);
    return values;
}

} // namespace

void DURVComponent::DynamicConfirm() {
    DURVMutexGuard io(ioLock);
    ClearCursors();
}

void DURVComponent::ClearCursors() {
    inputCursor = nullptr;
    outputCursor = nullptr;
    propertyCursor = nullptr;
    actionCursor = nullptr;
}

void DURVComponent::ResetDynamic() {
    {
        DURVMutexGuard io(ioLock);
        SetCursorsToFirstDynamic();
    }
    SetErrorState(false);
}

void DURVComponent::SetCursorsToFirstDynamic() {
    inputCursor = Skip(inputs.First(), definition->nbInputs);
    outputCursor = Skip(outputs.First(), definition->nbOutputs);
    propertyCursor = Skip(lastStandardProperty ? lastStandardProperty->Next() : properties.First(),
                          definition->nbProperties);
    actionCursor = Skip(actions.First(), definition->nbActions);
}

void DURVComponent::DetachUndeclaredInputs() {
    std::vector<DURVInput*> undeclared;
    {
        DURVMutexGuard io(ioLock);
        undeclared = Tail(inputCursor);
    }
    // Only a pass removes a component's elements, and this one holds componentLock: the inputs
    // stay alive meanwhile. The engine's own Detach: DURV::Detach is component code's, refused in
    // the places of durv_locked_places.h, and the pass must detach what it removes.
    for (DURVInput* input : undeclared) {
        if (DURVOutput* upstream = input->ConnectedOutput())
            DURVPrivate::kernel->Detach(*upstream, *input);
    }
}

void DURVComponent::RemoveUndeclaredElements() {
    // The cursors are cleared before the removals, so that none of them points at a deleted
    // item, whichever removal fails.
    std::vector<DURVInput*> const oldInputs = Tail(inputCursor);
    std::vector<DURVOutput*> const oldOutputs = Tail(outputCursor);
    std::vector<DURVProperty*> const oldProperties = Tail(propertyCursor);
    std::vector<DURVAction*> const oldActions = Tail(actionCursor);
    ClearCursors();
    for (DURVInput* input : oldInputs)
        RemoveInput(input);
    for (DURVOutput* output : oldOutputs)
        RemoveOutput(output);
    for (DURVProperty* property : oldProperties)
        RemoveProperty(property);
    for (DURVAction* action : oldActions)
        RemoveAction(action);
}

void DURVComponent::CallDynamic() {
    DURVPrivate::StructureChange bracket("Calling Dynamic");
    {
        // The pass's creations and removals call the engine for symbols: its lock comes first.
        // A thread that holds componentLock already (a Set from a sequential Birth during
        // Start, or from Dynamic) meets a started component or a running pass, and changes
        // nothing: it takes no symbol-table lock after componentLock.
        std::optional<DURVPrivate::SymbolTableLock> symbols;
        if (!componentLock.HeldByCurrentThread())
            symbols.emplace();
        DURVMutexGuard guard(componentLock);
        // During a shutdown the pass is deferred to its end, where it runs once: a Set must not
        // wait for a shutdown that may wait for a reader which waits for the Set's caller.
        if (DURVPrivate::ShutdownKeepsPassesOut(*this)) {
            DURVPrivate::DeferPastShutdown(*this);
            return;
        }
        if (!IsStarted() && !inDynamic) {
            inDynamic = true;
            try {
                ResetDynamic();
                try {
                    Dynamic();
                } catch (...) {
                    SetErrorState(true);
                }
                DetachUndeclaredInputs();
                DURVMutexGuard io(ioLock);
                RemoveUndeclaredElements();
            } catch (...) {
                // A failed removal must not leave the component in a pass for good.
                DynamicConfirm();
                inDynamic = false;
                throw;
            }
            inDynamic = false;
        }
    }
    PublishState();
}

DURVInput* DURVComponent::NewInput(DURVInputDefinition const& inputDefinition,
                                   char const* elementName) {
    return CreateInput(inputDefinition, elementName, this);
}

DURVOutput* DURVComponent::NewOutput(DURVOutputDefinition const& outputDefinition,
                                     char const* elementName) {
    return CreateOutput(outputDefinition, elementName, this,
                        definition->modelName ? definition->modelName : "");
}

DURVInput* DURVComponent::NewInput(int index, char const* elementName) {
    return NewInput(definition->inputs[index], elementName);
}

DURVOutput* DURVComponent::NewOutput(int index, char const* elementName) {
    return NewOutput(definition->outputs[index], elementName);
}

DURVProperty* DURVComponent::NewProperty(int index, char const* elementName) {
    return DURVModule::NewProperty(definition->properties[index], elementName);
}

DURVAction* DURVComponent::NewAction(int index, char const* elementName) {
    return DURVModule::NewAction(definition->actions[index], elementName);
}

template <typename Entry>
Entry const& DURVComponent::DefinitionNamed(Entry const* table, char const* kind,
                                            char const* definitionName, char const* elementName) {
    for (Entry const* entry = table; entry && entry->name; ++entry) {
        if (definitionName && std::strcmp(entry->name, definitionName) == 0)
            return *entry;
    }
    DURVStackedString<40> text("Call to New");
    text += kind;
    text += "(";
    text += definitionName;
    text += ", ";
    text += elementName;
    text += ") failed. The given model (";
    text += definitionName;
    text += ") does not exist.";
    Error(text.data, 2, 0);
    throw DURVPrivate::ModuleDeath;
}

DURVInput* DURVComponent::NewInput(char const* definitionName, char const* elementName) {
    return NewInput(DefinitionNamed(definition->inputs, "Input", definitionName, elementName),
                    elementName);
}

DURVOutput* DURVComponent::NewOutput(char const* definitionName, char const* elementName) {
    return NewOutput(DefinitionNamed(definition->outputs, "Output", definitionName, elementName),
                     elementName);
}

DURVProperty* DURVComponent::NewProperty(char const* definitionName, char const* elementName) {
    return DURVModule::NewProperty(
        DefinitionNamed(definition->properties, "Property", definitionName, elementName),
        elementName);
}

DURVAction* DURVComponent::NewAction(char const* definitionName, char const* elementName) {
    return DURVModule::NewAction(
        DefinitionNamed(definition->actions, "Action", definitionName, elementName), elementName);
}

// The component's Dynamic pass and its own element creation operations.
#include <cstdint>
#include <cstring>
#include <vector>

#include "durv_component.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_locked_places.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_report.h"
#include "durv_structure_change.h"
#include "durv_thread.h"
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

// The polling steps (10 ms each) a Set waits for a start to get past its checks: 10 s.
constexpr int StartDecisionSteps = 1000;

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

bool DURVComponent::RemovalsWouldWaitHere() {
    std::vector<DURVInput*> undeclared;
    {
        DURVMutexGuard io(ioLock);
        undeclared = Tail(inputCursor);
    }
    for (DURVInput* input : undeclared) {
        DURVOutput* upstream = input->ConnectedOutput();
        if (upstream == nullptr)
            continue;
        // The engine's detach takes the upstream outputMutex: this thread may be its writer, or
        // hold the life of a component whose writer waits for it under that outputMutex.
        if (static_cast<DURVOutputImplementation*>(upstream)->outputMutex.HeldByCurrentThread() ||
            DURVPrivate::HoldsALifeLock())
            return true;
    }
    return false;
}

void DURVComponent::DetachUndeclaredInputs() {
    std::vector<DURVInput*> undeclared;
    {
        DURVMutexGuard io(ioLock);
        undeclared = Tail(inputCursor);
    }
    // Only a pass removes a component's elements, and this one holds componentLock: the inputs
    // stay alive meanwhile. The engine's own Detach: DURV::Detach is component code's, and the
    // pass must detach what it removes.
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
    // The pass is due on a stopped component; a Set made while a start may still fail waits for
    // its outcome first. A start that sets the started bit after that look waits for the pass's
    // componentLock, and the pass, which then sees the bit, looks again.
    while (StoppedOnceItsStartIsDecided() && !PassUnderComponentLock()) {
    }
    PublishState();
}

bool DURVComponent::StoppedOnceItsStartIsDecided() {
    // The thread that starts the component holds componentLock through the whole start: it
    // cannot wait for its outcome.
    if (componentLock.HeldByCurrentThread())
        return !IsStarted();
    for (int step = 0;; ++step) {
        int32_t const flags = GetState();
        if ((flags & StartedFlag) == 0)
            return true;
        // Started and alive: the start is past every step that may fail. The Sets of the
        // component's own life (Birth, Core, Death, threaded or sequential) all come here, and so
        // never wait.
        if ((flags & DeadFlag) == 0)
            return false;
        // Started yet dead: a start before its checks (required properties, output buffers),
        // which clears the started bit when one fails and the dead bit once they passed. The
        // bound is for a start that waits for a pass that waits for this thread, or one that left
        // with neither bit changed (an exception other than an int out of its checks).
        if (step == StartDecisionSteps) {
            DURVStackedString<40> text("Component ");
            text += NameCopy().data;
            text += ": a Set made while the component was starting has no Dynamic pass: the start "
                    "did not get past its checks within 10 seconds.";
            DURVPrivate::Report(text.data, DURVSeverity::Error, 1, true);
            return false;
        }
        DURV::Wait4AWhile();
    }
}

bool DURVComponent::PassUnderComponentLock() {
    DURVMutexGuard guard(componentLock);
    if (IsStarted())
        return false;
    if (inDynamic)
        return true;
    DURVPrivate::LockedPlaceScope place(DURVPrivate::LockedPlace::DynamicPass);
    inDynamic = true;
    try {
        ResetDynamic();
        try {
            Dynamic();
        } catch (...) {
            SetErrorState(true);
        }
        if (RemovalsWouldWaitHere()) {
            DURVStackedString<40> text("Component ");
            text += NameCopy().data;
            text += ": the Dynamic pass keeps the elements it did not declare: removing them would "
                    "detach an input while this thread holds a lock that the detach may wait for.";
            DURVPrivate::Report(text.data, DURVSeverity::Error, 1, true);
            SetErrorState(true);
            DynamicConfirm();
        } else {
            DURVPrivate::LockedPlaceScope removals(DURVPrivate::LockedPlace::PassRemovals);
            DetachUndeclaredInputs();
            DURVMutexGuard io(ioLock);
            RemoveUndeclaredElements();
        }
    } catch (...) {
        // A failed removal must not leave the component in a pass for good.
        DynamicConfirm();
        inDynamic = false;
        throw;
    }
    inDynamic = false;
    return true;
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

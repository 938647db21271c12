// The component's Dynamic pass and its own element creation operations.
#include <cstdint>
#include <cstring>
#include <vector>

#include "durv_component.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_regexp.h"
#include "durv_structure_change.h"
#include "durv_wait_results.h"

namespace {

constexpr uint64_t VectorBit = uint64_t(1) << 63;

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

bool IsElementName(char const* text) {
    DURVRegExp pattern("^[a-zA-Z][a-zA-Z_0-9]*$", 0);
    return pattern.exec(text, static_cast<int>(std::strlen(text)));
}

// Sets a fresh special property's value and callback and counts it as standard.
void SetUpSpecial(DURVProperty* property, long value, void (*callback)(DURVProperty&),
                  int32_t& nbStandardProperties) {
    property->IntegerValue() = value;
    property->SetSetCallback(callback);
    ++nbStandardProperties;
}

} // namespace

void DURVComponent::DynamicConfirm() {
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

void DURVComponent::RemoveUndeclaredElements() {
    // The cursors are cleared before the removals, so that none of them points at a deleted
    // item, whichever removal fails.
    std::vector<DURVInput*> const oldInputs = Tail(inputCursor);
    std::vector<DURVOutput*> const oldOutputs = Tail(outputCursor);
    std::vector<DURVProperty*> const oldProperties = Tail(propertyCursor);
    std::vector<DURVAction*> const oldActions = Tail(actionCursor);
    DynamicConfirm();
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
        DURVMutexGuard guard(componentLock);
        if (!IsStarted() && !inDynamic) {
            inDynamic = true;
            try {
                ResetDynamic();
                try {
                    Dynamic();
                } catch (...) {
                    SetErrorState(true);
                }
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
    DURVMutexGuard io(ioLock);
    if (IsDying())
        throw DURVPrivate::ModuleDeath;
    if (!inputDefinition.name)
        Refuse(io, "Call to NewInput failed. Bad input definition.", 2);
    if (elementName && !IsElementName(elementName))
        Refuse(io,
               DURVStackedString<40>("Trying to create an input with an invalid name: ") +
                   elementName,
               1);
    DURVStackedString<40> const shortName(elementName ? elementName : inputDefinition.name);
    DURVStackedString<40> const fullName = DURVStackedString<40>(name) + "." + shortName.data;
    bool created = false;
    int index = 0;
    DURVInput* input = NewInputX(fullName, inputDefinition.name, created, index);
    if (!created)
        return input;

    auto& implementation = *static_cast<DURVInputImplementation*>(input);
    implementation.name = fullName;
    implementation.shortName = shortName;
    implementation.definition = inputDefinition;
    implementation.ownerModule = this;
    implementation.ownerComponent = this;
    implementation.fifo = nullptr;
    if (!DURVPrivate::kernel->RegisterInput(input)) {
        RemoveInputX(input);
        Refuse(io, "Can't create input " + fullName + ". The symbol already exists.", 1);
    }
    registeredNames.Append(fullName);
    SetUpSpecial(
        NewSpecialProperty(IOSubsamplingPropertyDefinition, (shortName + ".subsampling").data),
        inputDefinition.subsampling, SetInputSubsamplingProperty, nbStandardProperties);
    // Every input of a component gets its reader type property, whatever the type.
    implementation.readerTypeProperty =
        NewSpecialProperty(ReaderTypePropertyDefinition, (shortName + ".readerType").data);
    SetUpSpecial(implementation.readerTypeProperty, inputDefinition.readerType,
                 SetInputReaderTypeProperty, nbStandardProperties);
    DURVPrivate::kernel->SignalNewComponentInput(input->Name().data, name, shortName.data, index);
    return input;
}

DURVOutput* DURVComponent::NewOutput(DURVOutputDefinition const& outputDefinition,
                                     char const* elementName) {
    DURVMutexGuard io(ioLock);
    if (IsDying())
        throw DURVPrivate::ModuleDeath;
    if (!outputDefinition.name)
        Refuse(io, "Call to NewOutput failed. Bad output definition.", 2);
    if (elementName && !IsElementName(elementName))
        Refuse(io,
               DURVStackedString<40>("Trying to create an output with an invalid name: ") +
                   elementName,
               1);
    DURVStackedString<40> const shortName(elementName ? elementName : outputDefinition.name);
    DURVStackedString<40> const fullName = DURVStackedString<40>(name) + "." + shortName.data;
    bool created = false;
    int index = 0;
    DURVOutput* output = NewOutputX(fullName, outputDefinition.name, created, index);
    if (!created)
        return output;

    auto& implementation = *static_cast<DURVOutputImplementation*>(output);
    implementation.monitor = DURVIOMonitorImplementation::CreateMonitor(
        &killEvent, output, outputDefinition.fifoSize, outputDefinition.outputSubsampling);
    implementation.name = fullName;
    implementation.shortName = shortName;
    implementation.secondName = fullName;
    implementation.definition = outputDefinition;
    if (outputDefinition.bufferSize != 1 && !(implementation.definition.type.code & VectorBit))
        implementation.definition.type.code |= VectorBit;
    implementation.ownerModule = this;
    implementation.ownerComponent = this;
    implementation.modelName = definition->modelName ? definition->modelName : "";
    if (!DURVPrivate::kernel->RegisterOutput(output)) {
        RemoveOutputX(output);
        Refuse(io, "Can't create output " + fullName + ". The symbol already exists.", 1);
    }
    registeredNames.Append(fullName);
    SetUpSpecial(
        NewSpecialProperty(IOSubsamplingPropertyDefinition, (shortName + ".subsampling").data),
        outputDefinition.outputSubsampling, SetOutputSubsamplingProperty, nbStandardProperties);
    SetUpSpecial(NewSpecialProperty(FifoSizePropertyDefinition, (shortName + ".fifosize").data),
                 outputDefinition.fifoSize, SetOutputFifoSizeProperty, nbStandardProperties);
    DURVProperty* periodic =
        NewSpecialProperty(PeriodicPropertyDefinition, (shortName + ".periodic").data);
    periodic->SetSetCallback(SetOutputPeriodicProperty);
    ++nbStandardProperties;
    implementation.periodic = periodic->BoolValue();
    implementation.timestampHistory = new int64_t[DURVOutputImplementation::HistorySize]();
    DURVPrivate::kernel->SignalNewComponentOutput(output->Name().data, name, shortName.data, index);
    return output;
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

void DURVComponent::Refuse(DURVMutexGuard& io, DURVStackedString<40> const& text, int level) {
    io.Unlock();
    Error(text.data, level, 0);
    // Only an overriding Error that returns gets here.
    throw DURVPrivate::ModuleError;
}

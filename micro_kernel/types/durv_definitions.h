// Definition records of a component model: the model itself and its input, output, property and
// action tables. The engine reads them with its own copy of this layout. The tables are written
// at load time, and their element counts by the engine thread before it builds a component;
// afterwards they are only read, from any thread.
#pragma once

#include <cstdint>

#include "durv_layout.h"
#include "durv_property_value.h"
#include "durv_type_filter.h"
#include "durv_type_info.h"

class DURVComponent;
class DURVModule;
struct DURVComponentDefinition;

// One input: its name (null ends a table), the types it accepts, its reader type and
// subsampling.
struct DURVInputDefinition {
    char const* name;
    void* reserved;
    DURVTypeFilterBase* typeFilter;
    int32_t readerType;
    int32_t subsampling;
};

// One output: its name (null ends a table), element type, items per slot (0: the component
// allocates its buffers itself), FIFO size, output subsampling and shareable setting. Copies
// are deep: each copy owns the name and unit strings of its type.
struct DURVOutputDefinition {
    char const* name;
    int32_t reserved;
    DURVTypeInfo type;
    int32_t bufferSize;
    int32_t fifoSize;
    int32_t outputSubsampling;
    int32_t shareable;
};

// One property: name (null ends a table), default value (owned, freed with the definition),
// unit, four flag bytes and the subtype bits of string values. Not copyable: the owner of the
// default value is unique; a property keeps its own copy through CopyWithoutDefault.
struct DURVPropertyDefinition {
    DURVPropertyDefinition(DURVPropertyDefinition const&) = delete;
    DURVPropertyDefinition& operator=(DURVPropertyDefinition const&) = delete;
    ~DURVPropertyDefinition();

    // Takes name, unit, flags and subtype of other; the default value stays null.
    void CopyWithoutDefault(DURVPropertyDefinition const& other);

    char const* name;
    DURVPropertyValue* defaultValue;
    char const* unit;
    uint8_t mustBeSet;
    uint8_t changeableWhileRunning;
    uint8_t readOnly;
    uint8_t enumValuesLocked;
    int32_t subType;
};

// The two handlers of an action; either may be null.
struct DURVActionFunction {
    void (*handler)(DURVModule* owner, int index);
    void (*handlerWithParameter)(DURVModule* owner, int index, char const* parameter);
};

// One action: name (null ends a table), its handler record (owned, freed with the definition)
// and whether it may run while the component is not running. Not copyable, like the property
// definition.
struct DURVActionDefinition {
    DURVActionDefinition(DURVActionDefinition const&) = delete;
    DURVActionDefinition& operator=(DURVActionDefinition const&) = delete;
    ~DURVActionDefinition();

    char const* name;
    DURVActionFunction* function;
    bool allowedWhenStopped;
};

// A component model: names, factory, element tables with their counts (-1 until the engine
// counts the entries), priority and threading models. Static data of the package.
struct DURVComponentDefinition {
    char const* modelName;
    char const* version;
    DURVComponent* (*factory)(char const* instanceName, DURVComponentDefinition& definition);
    void* reserved1;
    void* reserved2;
    int32_t stamp;
    int32_t nbInputs;
    DURVInputDefinition* inputs;
    int32_t nbOutputs;
    DURVOutputDefinition* outputs;
    int32_t nbProperties;
    DURVPropertyDefinition* properties;
    int32_t nbActions;
    DURVActionDefinition* actions;
    uint16_t priority;
    int32_t threadingModels;
    bool threaded;
};

DURV_ASSERT_SIZE(DURVInputDefinition, 32);
DURV_ASSERT_OFFSET(DURVInputDefinition, typeFilter, 16)
DURV_ASSERT_OFFSET(DURVInputDefinition, readerType, 24)
DURV_ASSERT_OFFSET(DURVInputDefinition, subsampling, 28)
DURV_ASSERT_SIZE(DURVOutputDefinition, 56);
DURV_ASSERT_OFFSET(DURVOutputDefinition, type, 16)
DURV_ASSERT_OFFSET(DURVOutputDefinition, bufferSize, 40)
DURV_ASSERT_OFFSET(DURVOutputDefinition, fifoSize, 44)
DURV_ASSERT_OFFSET(DURVOutputDefinition, outputSubsampling, 48)
DURV_ASSERT_OFFSET(DURVOutputDefinition, shareable, 52)
DURV_ASSERT_SIZE(DURVPropertyDefinition, 32);
DURV_ASSERT_OFFSET(DURVPropertyDefinition, defaultValue, 8)
DURV_ASSERT_OFFSET(DURVPropertyDefinition, unit, 16)
DURV_ASSERT_OFFSET(DURVPropertyDefinition, mustBeSet, 24)
DURV_ASSERT_OFFSET(DURVPropertyDefinition, enumValuesLocked, 27)
DURV_ASSERT_OFFSET(DURVPropertyDefinition, subType, 28)
DURV_ASSERT_SIZE(DURVActionFunction, 16);
DURV_ASSERT_SIZE(DURVActionDefinition, 24);
DURV_ASSERT_OFFSET(DURVActionDefinition, function, 8)
DURV_ASSERT_OFFSET(DURVActionDefinition, allowedWhenStopped, 16)
DURV_ASSERT_SIZE(DURVComponentDefinition, 120);
DURV_ASSERT_OFFSET(DURVComponentDefinition, stamp, 40)
DURV_ASSERT_OFFSET(DURVComponentDefinition, nbInputs, 44)
DURV_ASSERT_OFFSET(DURVComponentDefinition, inputs, 48)
DURV_ASSERT_OFFSET(DURVComponentDefinition, nbOutputs, 56)
DURV_ASSERT_OFFSET(DURVComponentDefinition, outputs, 64)
DURV_ASSERT_OFFSET(DURVComponentDefinition, nbProperties, 72)
DURV_ASSERT_OFFSET(DURVComponentDefinition, properties, 80)
DURV_ASSERT_OFFSET(DURVComponentDefinition, nbActions, 88)
DURV_ASSERT_OFFSET(DURVComponentDefinition, actions, 96)
DURV_ASSERT_OFFSET(DURVComponentDefinition, priority, 104)
DURV_ASSERT_OFFSET(DURVComponentDefinition, threadingModels, 108)
DURV_ASSERT_OFFSET(DURVComponentDefinition, threaded, 112)

// Property values (bool, integer, float, text, enumeration) and enumerations with their
// "nbVal|selected|val0|val1|..." text form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "durv_array.h"
#include "durv_layout.h"
#include "durv_string.h"

// An enumeration: value texts in order and the index of the selected one (-1: none). Owns its
// value array; copies are deep. Parsing never throws: bad texts are reported and leave the
// enumeration as documented per operation. Reentrant; a property's value is guarded by its
// owner's valueLock.
class DURVEnumStruct {
public:
    // No values, selection 0.
    DURVEnumStruct();
    DURVEnumStruct(DURVEnumStruct const& other);
    // Values split from list at every "|" (null or "" gives none and selection -1); a selection
    // outside the values is reported and replaced by 0.
    DURVEnumStruct(char const* list, int selectedIndex);
    virtual ~DURVEnumStruct();

    // Takes the other's selection and an exact copy of its texts; safe on itself.
    void Copy(DURVEnumStruct const& other);
    DURVEnumStruct& operator=(DURVEnumStruct const& other);

    // "count|selected|text0|text1|...".
    DURVStackedString<40> ToString() const;
    // Reads the text form. With selectionOnly only the selection changes. An ill-formed text
    // (no two leading integers in range) is reported and changes nothing; a count that does not
    // match the texts is reported and leaves no values and selection -1.
    void FromString(DURVStackedString<40> const& text, bool selectionOnly);
    // True when the text starts with two integers separated by "|".
    static bool IsEnumString(DURVStackedString<40> const& text);
    // Selects the first value equal to text; none gives selection -1 and false.
    bool Select(DURVStackedString<40> const& text);

    int Count() const { return values->count; }

    int32_t selected;
    DURVArray<DURVStackedString<40>>* values;
};

// Kind of a property value.
enum PropertyValueType : int32_t {
    PropertyBool = 0,
    PropertyInteger = 1,
    PropertyFloat = 2,
    PropertyString = 3,
    PropertyEnum = 4,
};

// One typed property value. Owns its string or enumeration; copies are deep. Reentrant, as
// the enumeration.
class DURVPropertyValue {
public:
    DURVPropertyValue();
    explicit DURVPropertyValue(bool value);
    explicit DURVPropertyValue(long value);
    explicit DURVPropertyValue(int value);
    explicit DURVPropertyValue(double value);
    explicit DURVPropertyValue(DURVEnumStruct const& value);
    // Enumeration from a "|"-separated list; a null list gives no values and selection 0.
    DURVPropertyValue(char const* list, int selectedIndex);
    // An enumeration when the text starts with two integers "N|S", else a string (null: "").
    explicit DURVPropertyValue(char const* text);
    DURVPropertyValue(DURVPropertyValue const& other);
    DURVPropertyValue& operator=(DURVPropertyValue const& other);
    virtual ~DURVPropertyValue();

    // Deep copy of other; safe on itself.
    void Copy(DURVPropertyValue const& other);

    int32_t type;
    union Payload {
        bool boolValue;
        long integerValue;
        double floatValue;
        DURVStackedString<40>* stringValue;
        DURVEnumStruct* enumValue;
    } value;

private:
    // Deletes the owned string or enumeration; the payload is left dangling for the caller.
    void ReleaseOwned();
};

DURV_ASSERT_SIZE(DURVEnumStruct, 24);
DURV_ASSERT_OFFSET(DURVEnumStruct, selected, 8)
DURV_ASSERT_OFFSET(DURVEnumStruct, values, 16)
DURV_ASSERT_SIZE(DURVPropertyValue, 24);
DURV_ASSERT_OFFSET(DURVPropertyValue, type, 8)
DURV_ASSERT_OFFSET(DURVPropertyValue, value, 16)

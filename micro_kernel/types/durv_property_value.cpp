// Property values and enumerations: deep copies and the "nbVal|selected|val0|..." text form.
#include "durv_property_value.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "durv_report.h"

namespace {

using TextArray = DURVArray<DURVStackedString<40>>;

// Reads and writes the enumeration text "count|selected|value0|...", and gives property values
// deep copies of their string and enumeration payloads. DURVEnumStruct owns its value array
// through a heap pointer that each constructor allocates and the destructor deletes. FromString
// first reads the leading count and selection with ReadCountAndSelection, then either changes only
// the selection or replaces the whole list. DURVPropertyValue is a tagged union whose type says
// which member is live, so ReleaseOwned must run before type changes to free the old heap object
// under its own tag.
char const kSelectionText[] =
    "DURVEnumStruct::FromString: Selected value incompatible with enum values for property. "
    "Selected property is set to 0.";

// Reads a decimal int the way "%d" does (leading blanks, optional sign), refusing a number
// outside the int range. Advances text past it.
bool ReadInt(char const*& text, int& value) {
    char* end = nullptr;
    // Cleared so that an ERANGE seen after strtol comes from this call and not from an earlier
    // one.
    errno = 0;
    long const number = std::strtol(text, &end, 10);
    // Where long is 64 bits strtol accepts numbers beyond int, so the explicit bounds refuse for
    // example 3000000000.
    if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        return false;
    }
    value = static_cast<int>(number);
    text = end;
    return true;
}

// The leading "count|selected" of an enumeration text; false unless both numbers are read.
bool ReadCountAndSelection(char const* text, int& count, int& selected) {
    // The bar must follow the count directly: "3 |1" fails, while "3| 1" passes because ReadInt
    // skips leading blanks.
    if (!ReadInt(text, count) || *text != '|') {
        return false;
    }
    ++text;
    return ReadInt(text, selected);
}

} // namespace

DURVEnumStruct::DURVEnumStruct() : selected(0), values(new TextArray) {}

DURVEnumStruct::DURVEnumStruct(DURVEnumStruct const& other)
    : selected(other.selected), values(new TextArray(*other.values)) {}

DURVEnumStruct::DURVEnumStruct(char const* list, int selectedIndex)
    : selected(-1), values(new TextArray) {
    // A null or empty list leaves an empty array with selected at -1.
    if (list == nullptr || *list == '\0') {
        return;
    }
    *values = DURVStackedString<40>(list).Split('|');
    // For "a|b|c" the count is 3, so selectedIndex 3 is reported and becomes 0.
    if (selectedIndex < 0 || selectedIndex >= values->count) {
        DURV::ReportError("Selected value incompatible with enum values for property. Selected "
                          "property is set to 0",
                          0);
        selected = 0;
        return;
    }
    selected = selectedIndex;
}

DURVEnumStruct::~DURVEnumStruct() {
    delete values;
}

void DURVEnumStruct::Copy(DURVEnumStruct const& other) {
    selected = other.selected;
    // Compares array pointers, so assigning from itself skips copying the array onto itself.
    if (values != other.values) {
        *values = *other.values;
    }
}

DURVEnumStruct& DURVEnumStruct::operator=(DURVEnumStruct const& other) {
    if (this != &other) {
        Copy(other);
    }
    return *this;
}

DURVStackedString<40> DURVEnumStruct::ToString() const {
    // Values {"x", "y"} with selected 1 give "2|1|x|y".
    std::string text = std::to_string(values->count) + "|" + std::to_string(selected);
    for (int i = 0; i < values->count; ++i) {
        DURVStackedString<40> const& value = (*values)[i];
        text += '|';
        text.append(value.data, static_cast<size_t>(value.length));
    }
    return DURVStackedString<40>(static_cast<int>(text.size()), text.data());
}

void DURVEnumStruct::FromString(DURVStackedString<40> const& text, bool selectionOnly) {
    int declaredCount = 0;
    int declaredSelection = 0;
    if (!ReadCountAndSelection(text.data, declaredCount, declaredSelection)) {
        DURVStackedString<40> report("DURVEnumStruct::FromString: Ill-formed enum string "
                                     "[expected:nbVal|selected|val0|val1|val2...] [received:");
        report += text.data;
        report += "]";
        DURV::ReportError(report.data, 0);
        return;
    }
    // Only the selection changes here; it is tested against the stored values and the declared
    // count is ignored.
    if (selectionOnly) {
        if (declaredSelection < values->count) {
            selected = declaredSelection;
            return;
        }
        selected = 0;
        DURV::ReportError(kSelectionText, 0);
        return;
    }
    *values = TextArray();
    if (declaredCount < 1) {
        selected = -1;
        return;
    }
    TextArray const parts = text.Split('|');
    // Split also yields the count and selection as the first two parts: "2|0|a|b" gives 4 parts
    // and matches, "2|0|a" does not.
    if (parts.count - 2 != declaredCount) {
        DURV::ReportError("DURVEnumStruct::FromString: Declared size of enum struct does not match "
                          "the number of given elements.",
                          0);
        selected = -1;
        return;
    }
    for (int i = 2; i < parts.count; ++i) {
        values->Append(parts[i]);
    }
    // "2|5|a|b" keeps a and b, but selection 5 is reported and set to 0.
    if (declaredSelection < declaredCount) {
        selected = declaredSelection;
        return;
    }
    selected = 0;
    DURV::ReportError(kSelectionText, 0);
}

bool DURVEnumStruct::IsEnumString(DURVStackedString<40> const& text) {
    int count = 0;
    int selection = 0;
    return ReadCountAndSelection(text.data, count, selection);
}

bool DURVEnumStruct::Select(DURVStackedString<40> const& text) {
    // With duplicate texts the first match wins; no match sets selected to -1 and returns false.
    for (int i = 0; i < values->count; ++i) {
        if ((*values)[i] == text) {
            selected = i;
            return true;
        }
    }
    selected = -1;
    return false;
}

DURVPropertyValue::DURVPropertyValue() : type(PropertyBool) {
    value.boolValue = false;
}

DURVPropertyValue::DURVPropertyValue(bool b) : type(PropertyBool) {
    value.boolValue = b;
}

DURVPropertyValue::DURVPropertyValue(long i) : type(PropertyInteger) {
    value.integerValue = i;
}

DURVPropertyValue::DURVPropertyValue(int i) : type(PropertyInteger) {
    value.integerValue = i;
}

DURVPropertyValue::DURVPropertyValue(double f) : type(PropertyFloat) {
    value.floatValue = f;
}

DURVPropertyValue::DURVPropertyValue(DURVEnumStruct const& e) : type(PropertyEnum) {
    value.enumValue = new DURVEnumStruct(e);
}

DURVPropertyValue::DURVPropertyValue(char const* list, int selectedIndex) : type(PropertyEnum) {
    // A null list gives selected 0 with no values, unlike an empty list, which gives -1 through
    // the list constructor.
    if (list == nullptr) {
        value.enumValue = new DURVEnumStruct();
        return;
    }
    value.enumValue = new DURVEnumStruct(list, selectedIndex);
}

DURVPropertyValue::DURVPropertyValue(char const* text) : type(PropertyString) {
    int count = 0;
    int selection = 0;
    // Text that starts like "count|selected" becomes an enumeration: "2|0|a|b" yields PropertyEnum
    // with values a and b.
    if (text == nullptr || !ReadCountAndSelection(text, count, selection)) {
        value.stringValue = new DURVStackedString<40>(text);
        return;
    }
    type = PropertyEnum;
    value.enumValue = new DURVEnumStruct();
    value.enumValue->FromString(DURVStackedString<40>(text), false);
}

DURVPropertyValue::DURVPropertyValue(DURVPropertyValue const& other) : type(PropertyBool) {
    // A bool tag is set first so that the ReleaseOwned inside Copy finds nothing to free.
    value.boolValue = false;
    Copy(other);
}

DURVPropertyValue& DURVPropertyValue::operator=(DURVPropertyValue const& other) {
    // Self-assignment is caught inside Copy.
    Copy(other);
    return *this;
}

DURVPropertyValue::~DURVPropertyValue() {
    ReleaseOwned();
}

void DURVPropertyValue::ReleaseOwned() {
    if (type == PropertyString) {
        delete value.stringValue;
    } else if (type == PropertyEnum) {
        delete value.enumValue;
    }
}

void DURVPropertyValue::Copy(DURVPropertyValue const& other) {
    if (this == &other) {
        return;
    }
    // The old payload is freed under the old tag before type is overwritten.
    ReleaseOwned();
    type = other.type;
    switch (other.type) {
    case PropertyBool:
    case PropertyInteger:
    case PropertyFloat:
        // Scalar kinds copy the whole union; nothing is owned.
        value = other.value;
        return;
    case PropertyString:
        value.stringValue = other.value.stringValue != nullptr
                                ? new DURVStackedString<40>(*other.value.stringValue)
                                : nullptr;
        return;
    case PropertyEnum:
        value.enumValue =
            other.value.enumValue != nullptr ? new DURVEnumStruct(*other.value.enumValue) : nullptr;
        return;
    default:
        return;
    }
}

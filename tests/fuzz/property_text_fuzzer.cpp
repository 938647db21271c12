// Fuzz target: enumerations read from and written as their "count|selected|text0|..." form, and
// texts set on a module's enumeration and string properties.
//
// Input: 1 byte of settings, then two texts separated by a zero byte: a value list and a value.
//   0  selection (signed); bit 0 also chooses FromString's selectionOnly
// The list is the enumeration's "|"-separated values (and the property's default); the value is
// what gets set, read as an enumeration text where it has that form.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "durv_module.h"
#include "durv_property.h"
#include "durv_property_value.h"
#include "host_kernel.h"

namespace {

using Text = DURVStackedString<40>;

HostKernel& Host() {
    static HostKernel* host = [] {
        auto* kernel = new HostKernel();
        kernel->SetEcho(false);
        kernel->Install();
        return kernel;
    }();
    return *host;
}

void Enumerations(char const* list, char const* value, int selection, bool selectionOnly) {
    DURVEnumStruct enumeration(list, selection);
    (void)enumeration.ToString();
    enumeration.FromString(value, selectionOnly);
    DURVEnumStruct copy(enumeration);
    (void)copy.ToString();
    (void)copy.Select(value);
    copy = enumeration;
    (void)DURVEnumStruct::IsEnumString(value);

    DURVPropertyValue text(value);
    DURVPropertyValue other(list, selection);
    other = text;
    other.Copy(other);
}

DURVPropertyDefinition Definition(char const* name, DURVPropertyValue* value) {
    return DURVPropertyDefinition{name, value, nullptr, 0, 1, 0, 0, 0};
}

// The property reads that show an enumeration's selection and texts.
void ReadBack(DURVModule& module, DURVProperty& property) {
    (void)property.StringValue();
    (void)property.EnumValues().ToString();
    Text selected;
    module.Get(property, selected);
}

void Properties(char const* list, char const* value, int selection) {
    DURVPropertyDefinition choice = Definition("choice", new DURVPropertyValue(list, selection));
    DURVPropertyDefinition name = Definition("name", new DURVPropertyValue(""));
    DURVModule module("cam", false, false);
    DURVProperty* enumeration = module.NewProperty(choice, nullptr);
    DURVProperty* string = module.NewProperty(name, nullptr);
    // A refused access throws the module's error, as it does for the engine.
    try {
        enumeration->Set(value);
        ReadBack(module, *enumeration);
        module.DirectSet(*enumeration, Text(value));
        ReadBack(module, *enumeration);
        enumeration->Set(Text(value), selection);
        ReadBack(module, *enumeration);
        enumeration->Set(static_cast<long>(selection));
        ReadBack(module, *enumeration);
        string->Set(value);
        module.DirectSet(*string, Text(list));
        (void)string->StringValue();
    } catch (...) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    HostKernel& host = Host();
    int const selection = static_cast<int8_t>(data[0]);
    std::string const texts(reinterpret_cast<char const*>(data + 1), size - 1);
    std::string const list = texts.substr(0, texts.find('\0'));
    std::string const value =
        list.size() < texts.size() ? texts.substr(list.size() + 1) : std::string();

    Enumerations(list.c_str(), value.c_str(), selection, (data[0] & 1) != 0);
    Properties(list.c_str(), value.c_str(), selection);
    // The host's logs would grow with every input.
    host.ClearReports();
    host.ClearElementCalls();
    return 0;
}

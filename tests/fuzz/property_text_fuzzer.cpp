// Fuzz target: enumerations read from and written as their "count|selected|text0|..." form, and
// a module's properties of every kind set and read every way, refusals included.
//
// Input: 2 bytes of settings, then two texts separated by a zero byte: a value list and a value.
//   0  selection (signed); bit 0 also chooses FromString's selectionOnly
//   1  flags: 1 the module is started, 2 the properties are read only, 4 they may change while
//      the module runs, 8 they are not mutable, 16 texts name a readable file, 32 a folder
// The list is the enumeration's "|"-separated values (and the enumeration property's default);
// the value is what gets set: as a text, read as an enumeration text where it has that form, as
// a number (strtol, strtod) and as a bool (true when not empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "durv_module.h"
#include "durv_property.h"
#include "durv_property_value.h"
#include "host_kernel.h"

namespace {

using Text = DURVStackedString<40>;

enum Flag : uint8_t {
    Started = 1,
    ReadOnly = 2,
    ChangeableWhileRunning = 4,
    NotMutable = 8,
    ReadableFile = 16,
    Folder = 32,
};

// Property subtypes: texts are paths, checked as a readable file or as a folder.
constexpr int32_t kPathCheck = 0x40;
constexpr int32_t kReadableFile = 0x10;
constexpr int32_t kFolder = 0x20;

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

// What the input sets: the texts, and the numbers read from the value text.
struct Values {
    char const* list;
    char const* value;
    int selection;
    bool flag;
    long integer;
    double real;
};

// Runs one access; a refused one throws the module's error, as it does for the engine.
template <typename Access> void Attempt(Access access) {
    try {
        access();
    } catch (int) {
    }
}

// Every typed read of a property, each refused for the kinds it does not take, and the reads
// under the module's locks, which answer false for them.
void ReadBack(DURVModule& module, DURVProperty& property) {
    (void)property.StringValue();
    (void)property.EnumValues().ToString();
    bool flag = false;
    long integer = 0;
    double real = 0;
    Text text;
    DURVEnumStruct enumeration;
    (void)DURVModule::Get(module, property, flag);
    (void)DURVModule::Get(module, property, integer);
    (void)DURVModule::Get(module, property, real);
    (void)DURVModule::Get(module, property, text);
    (void)DURVModule::Get(module, property, enumeration);
    Attempt([&] {
        bool value = false;
        module.Get(property, value);
    });
    Attempt([&] {
        long value = 0;
        module.Get(property, value);
    });
    Attempt([&] {
        int value = 0;
        module.Get(property, value);
    });
    Attempt([&] {
        double value = 0;
        module.Get(property, value);
    });
    Attempt([&] {
        Text value;
        module.Get(property, value);
    });
    Attempt([&] {
        DURVEnumStruct value;
        module.Get(property, value);
        (void)value.ToString();
    });
    Attempt([&] {
        DURVArray<Text> values;
        int selected = 0;
        module.Get(property, values, selected);
    });
}

// Every typed write of a property, checked and direct, each followed by the reads.
void Write(DURVModule& module, DURVProperty& property, Values const& in) {
    DURVEnumStruct const enumeration(in.list, in.selection);
    std::function<void()> const writes[] = {
        [&] { module.Set(property, in.flag); },
        [&] { module.Set(property, in.integer); },
        [&] { module.Set(property, in.real); },
        [&] { module.Set(property, in.value); },
        [&] { module.Set(property, enumeration); },
        [&] { module.Set(property, Text(in.list), in.selection); },
        [&] { property.Set(in.value); },
        [&] { module.DirectSet(property, in.flag); },
        [&] { module.DirectSet(property, in.integer); },
        [&] { module.DirectSet(property, in.real); },
        [&] { module.DirectSet(property, Text(in.value)); },
        [&] { module.DirectSet(property, enumeration); },
        [&] { module.DirectSet(property, Text(in.list), in.selection); },
    };
    for (auto const& write : writes) {
        Attempt(write);
        ReadBack(module, property);
    }
}

// A module with a property of each kind, set and read every way.
void Properties(Values const& in, uint8_t flags) {
    struct Kind {
        char const* name;
        DURVPropertyValue* value;
    } const kinds[] = {
        {"choice", new DURVPropertyValue(in.list, in.selection)},
        {"name", new DURVPropertyValue("")},
        {"flag", new DURVPropertyValue(false)},
        {"count", new DURVPropertyValue(0L)},
        {"gain", new DURVPropertyValue(0.0)},
    };
    uint8_t const changeableWhileRunning = (flags & ChangeableWhileRunning) != 0 ? 1 : 0;
    uint8_t const readOnly = (flags & ReadOnly) != 0 ? 1 : 0;
    int32_t const subType = ((flags & ReadableFile) != 0 ? kPathCheck | kReadableFile : 0) |
                            ((flags & Folder) != 0 ? kPathCheck | kFolder : 0);
    // The definitions outlive the module, which keeps pointers to their names.
    std::vector<std::unique_ptr<DURVPropertyDefinition>> definitions;
    DURVModule module("cam", false, false);
    std::vector<DURVProperty*> properties;
    for (Kind const& kind : kinds) {
        definitions.push_back(std::unique_ptr<DURVPropertyDefinition>(new DURVPropertyDefinition{
            kind.name, kind.value, nullptr, 0, changeableWhileRunning, readOnly, 0, subType}));
        properties.push_back(module.NewProperty(*definitions.back(), nullptr));
        properties.back()->SetMutable((flags & NotMutable) == 0);
    }
    module.SetStartedState((flags & Started) != 0);
    for (DURVProperty* property : properties) {
        Write(module, *property, in);
    }
    module.SetStartedState(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    constexpr size_t kSettingsBytes = 2;
    if (size < kSettingsBytes) {
        return 0;
    }
    HostKernel& host = Host();
    int const selection = static_cast<int8_t>(data[0]);
    std::string const texts(reinterpret_cast<char const*>(data + kSettingsBytes),
                            size - kSettingsBytes);
    std::string const list = texts.substr(0, texts.find('\0'));
    std::string const value =
        list.size() < texts.size() ? texts.substr(list.size() + 1) : std::string();

    Enumerations(list.c_str(), value.c_str(), selection, (data[0] & 1) != 0);
    char* end = nullptr;
    Values const in{list.c_str(),
                    value.c_str(),
                    selection,
                    !value.empty(),
                    std::strtol(value.c_str(), &end, 0),
                    std::strtod(value.c_str(), &end)};
    Properties(in, data[1]);
    // The host's logs would grow with every input.
    host.ClearReports();
    host.ClearElementCalls();
    return 0;
}

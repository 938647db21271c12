// The runner's listing of a package: its models, their elements and their properties.
#include "runner_listing.h"

#include <string>
#include <vector>

#include "durv_definitions.h"
#include "runner_values.h"

namespace {

// A null text becomes empty, so no null pointer ever reaches a %s in fprintf.
std::string Text(char const* text) {
    return text ? text : "";
}

// Without a value table the list is empty, and an entry with no data becomes an empty text.
std::vector<std::string> EnumTexts(DURVEnumStruct const& enumeration) {
    std::vector<std::string> texts;
    if (!enumeration.values)
        return texts;
    for (int i = 0; i < enumeration.values->count; ++i)
        texts.push_back(Text((*enumeration.values)[i].data));
    return texts;
}

// "bool, default false", "one of A|B, default A" and so on.
std::string Describe(DURVPropertyValue const* value) {
    if (!value)
        return "no default";
    switch (value->type) {
    case PropertyBool:
        return std::string("true|false, default ") + (value->value.boolValue ? "true" : "false");
    case PropertyInteger:
        return "integer, default " + std::to_string(value->value.integerValue);
    case PropertyFloat:
        // std::to_string prints six decimals here, so 0.5 shows as "0.500000".
        return "number, default " + std::to_string(value->value.floatValue);
    case PropertyString:
        return "text, default \"" +
               (value->value.stringValue ? Text(value->value.stringValue->data) : "") + "\"";
    case PropertyEnum: {
        if (!value->value.enumValue)
            return "enumeration without values";
        std::vector<std::string> const texts = EnumTexts(*value->value.enumValue);
        int const selected = value->value.enumValue->selected;
        // A selected index of -1 or past the last text is shown as "none" instead of being used to
        // index the list.
        std::string const chosen =
            selected >= 0 && size_t(selected) < texts.size() ? texts[size_t(selected)] : "none";
        return JoinEnumTexts(texts) + ", default " + chosen;
    }
    }
    // A type that no case handles is shown by its number.
    return "kind " + std::to_string(value->type);
}

} // namespace

void ListModel(DURVComponentDefinition const& model, FILE* out) {
    std::fprintf(out, "model %s version %s\n", Text(model.modelName).c_str(),
                 Text(model.version).c_str());
    // Each loop also stops when its table pointer is null, even if the count is positive.
    for (int i = 0; i < model.nbInputs && model.inputs; ++i)
        std::fprintf(out, "  input  %s\n", Text(model.inputs[i].name).c_str());
    for (int i = 0; i < model.nbOutputs && model.outputs; ++i)
        std::fprintf(out, "  output %s\n", Text(model.outputs[i].name).c_str());
    for (int i = 0; i < model.nbProperties && model.properties; ++i) {
        DURVPropertyDefinition const& property = model.properties[i];
        std::fprintf(out, "  -p %s=...  %s\n", Text(property.name).c_str(),
                     Describe(property.defaultValue).c_str());
    }
}

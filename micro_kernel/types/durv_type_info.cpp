// Type information records: deep copies and the owned name and unit strings.
#include "durv_type_info.h"

namespace {

// Makes target a copy of source: absent stays absent, present is copied into the existing
// string or a new one.
void CopyText(DURVStackedString<40>*& target, DURVStackedString<40> const* source) {
    if (source == nullptr) {
        delete target;
        target = nullptr;
        return;
    }
    if (target == nullptr) {
        target = new DURVStackedString<40>(*source);
        return;
    }
    if (target != source) {
        *target = *source;
    }
}

void SetText(DURVStackedString<40>*& target, char const* text) {
    if (target == nullptr) {
        target = new DURVStackedString<40>(text);
        return;
    }
    *target = text;
}

} // namespace

DURVTypeInfo::DURVTypeInfo(DURVTypeInfo const& other)
    : code(other.code), name(nullptr), unit(nullptr) {
    CopyText(name, other.name);
    CopyText(unit, other.unit);
}

DURVTypeInfo& DURVTypeInfo::operator=(DURVTypeInfo const& other) {
    code = other.code;
    CopyText(name, other.name);
    CopyText(unit, other.unit);
    return *this;
}

DURVTypeInfo::~DURVTypeInfo() {
    delete unit;
    delete name;
}

void DURVTypeInfo::SetName(char const* text) {
    SetText(name, text);
}

void DURVTypeInfo::SetUnit(char const* text) {
    SetText(unit, text);
}

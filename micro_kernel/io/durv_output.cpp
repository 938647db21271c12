// The output endpoint: type access, FIFO counts and renaming.
#include "durv_output.h"

#include <cstring>

#include "durv_element_name.h"
#include "durv_retired_slots.h"

namespace {

// Replaces the part of text before its first dot (all of it without a dot) by newName when
// that part equals oldName; the new text is published, the old one kept for the module
// (durv_element_name.h).
void RenameModulePart(void const* module, DURVStackedString<40>& text, char const* oldName,
                      char const* newName) {
    const char* oldText = oldName ? oldName : "";
    const char* dot = std::strchr(text.data, '.');
    const int partLength = dot ? static_cast<int>(dot - text.data) : text.length;
    if (partLength != static_cast<int>(std::strlen(oldText)) ||
        std::strncmp(text.data, oldText, partLength) != 0) {
        return;
    }
    DURVPrivate::RenameFullName(module, text, newName, partLength);
}

} // namespace

DURVOutputImplementation::DURVOutputImplementation()
    : ownerModule(nullptr), ownerComponent(nullptr), monitor(nullptr),
      bufferBlock(nullptr), definition{}, attachedObject(nullptr), nbFifoOverflows(0),
      bufferSize(0), ioEltSizeBytes(0), engineData(0), secondNameLock(0), periodic(0),
      timestampHistory(nullptr), historyIndex(0) {}

DURVOutputImplementation::~DURVOutputImplementation() {
    delete attachedObject;
    FreeBuffer();
    delete monitor;
    // A reader that still held a slot would release it in the FIFO just deleted: what was kept
    // for the readers, and for a writer, goes with it.
    DURVPrivate::ForgetKeptBlocks(*this);
    delete[] timestampHistory;
}

DURVStackedString<40> const& DURVOutputImplementation::Name() const {
    return name;
}

std::string DURVOutputImplementation::FullName() const {
    return DURVPrivate::NameCopy(name).data;
}

int DURVOutputImplementation::NbFIFOOverflows() {
    return nbFifoOverflows.load();
}

DURVIOMonitor* DURVOutputImplementation::Monitor() {
    return monitor;
}

void DURVOutputImplementation::MakeShareable() {
    definition.shareable = 1;
}

void DURVOutputImplementation::MakeUnshareable() {
    definition.shareable = 0;
}

int DURVOutputImplementation::IOEltSizeBytes() {
    return ioEltSizeBytes;
}

int DURVOutputImplementation::NbFreeSlotsInFIFO() const {
    return monitor->NbFreeSlots();
}

DURVTypeInfo& DURVOutputImplementation::Type() const {
    return const_cast<DURVTypeInfo&>(definition.type);
}

void DURVOutputImplementation::SetTypeValue(long code) {
    definition.type.code = static_cast<uint64_t>(code);
}

void DURVOutputImplementation::SetTypeUnit(char const* unit) {
    definition.type.SetUnit(unit);
}

void DURVOutputImplementation::SetUnit(char const* unit) {
    SetTypeUnit(unit);
}

char const* DURVOutputImplementation::TypeUnit() const {
    return definition.type.unit ? definition.type.unit->data : "";
}

char const* DURVOutputImplementation::Unit() const {
    return TypeUnit();
}

void DURVOutputImplementation::SetTypeName(char const* typeName) {
    definition.type.SetName(typeName);
}

char const* DURVOutputImplementation::TypeName() const {
    return definition.type.name ? definition.type.name->data : nullptr;
}

void DURVOutputImplementation::Rename(char const* oldName, char const* newName) {
    RenameModulePart(ownerModule, name, oldName, newName);
    if (secondNameLock == 0) {
        RenameModulePart(ownerModule, secondName, oldName, newName);
    }
    if (attachedObject) {
        attachedObject->Rename(oldName, newName);
    }
}

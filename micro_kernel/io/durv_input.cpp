// The input endpoint: connection queries and renaming.
#include "durv_input.h"

#include <cstring>

#include "durv_element_name.h"
#include "durv_output.h"

// heldSlots starts as a one-entry array matching heldCapacity 1, with heldCount 0; the destructor
// releases it with delete[].
DURVInputImplementation::DURVInputImplementation()
    : fifo(nullptr), connectedOutput(nullptr), ownerModule(nullptr),
      ownerComponent(nullptr), definition{}, readerTypeProperty(nullptr), readerIndex(0),
      connectionEvent(false, nullptr), interruptEvent(false, nullptr),
      acknowledgeEvent(false, nullptr), subsamplingCounter(0), heldSlots(new DURVListIterator[1]),
      heldCapacity(1), heldCount(0), insideStartReading(0) {}

DURVInputImplementation::~DURVInputImplementation() {
    delete[] heldSlots;
}

bool DURVInputImplementation::IsConnected() const {
    return fifo.load() != nullptr;
}

DURVOutput* DURVInputImplementation::ConnectedOutput() const {
    return connectedOutput;
}

DURVTypeInfo& DURVInputImplementation::Type() const {
    if (connectedOutput) {
        return connectedOutput->Type();
    }
    // One default record, built on first use, is shared by every unconnected input.
    static DURVTypeInfo unconnected;
    return unconnected;
}

DURVStackedString<40> const& DURVInputImplementation::Name() const {
    return name;
}

char const* DURVInputImplementation::ShortName() const {
    return shortName.data;
}

bool DURVInputImplementation::DataAvailableInFIFO() {
    if (!IsConnected()) {
        return false;
    }
    // Loaded again after IsConnected, since the engine can clear fifo in between; the null check
    // covers that.
    Fifo* connected = fifo.load();
    return connected && connected->DataAvailableInFIFO(readerIndex.load());
}

int DURVInputImplementation::NbDataAvailableInFIFO() {
    // One load serves both the test and the count.
    Fifo* connected = fifo.load();
    return connected ? connected->NbDataAvailable(readerIndex.load()) : 0;
}

void DURVInputImplementation::Rename(char const* oldName, char const* newName) {
    const char* oldText = oldName ? oldName : "";
    const int oldLength = static_cast<int>(std::strlen(oldText));
    // Example: name "cam.left" (length 8) with oldName "cam" gives oldLength 3; the prefix matches
    // and data[3] is '.', so RenameFullName swaps the first 3 characters. "camera.left" stops here
    // because data[3] is 'e'. The length test keeps data[oldLength] inside the text.
    if (name.length <= oldLength || std::strncmp(name.data, oldText, oldLength) != 0 ||
        name.data[oldLength] != '.') {
        return;
    }
    DURVPrivate::RenameFullName(ownerModule, name, newName, oldLength);
}

// The input endpoint: the reading end of a connection to an output's FIFO.
#pragma once

#include <atomic>
#include <cstdint>

#include "durv_definitions.h"
#include "durv_event.h"
#include "durv_fastio.h"
#include "durv_layout.h"
#include "durv_list.h"
#include "durv_mutex.h"
#include "durv_reconnection_flag.h"
#include "durv_string.h"

class DURVComponent;
class DURVModule;
class DURVOutput;
class DURVProperty;

// What modules and the engine see of an input. IsConnected, DataAvailableInFIFO and
// NbDataAvailableInFIFO are thread-safe. The others are reentrant: the reading module's
// thread, or a thread that holds the owner's ioLock, since a reconnection or a rename changes
// what they return.
class DURVInput {
public:
    virtual bool IsConnected() const = 0;
    virtual DURVOutput* ConnectedOutput() const = 0;
    // The type of the connected output.
    virtual DURVTypeInfo& Type() const = 0;
    // Full name: module name, a dot, short name.
    virtual DURVStackedString<40> const& Name() const = 0;
    virtual char const* ShortName() const = 0;
    // Whether a read would find an element now; false while not connected.
    virtual bool DataAvailableInFIFO() = 0;
    // Elements a read could take now; 0 while not connected.
    virtual int NbDataAvailableInFIFO() = 0;
    virtual ~DURVInput() = default;
};

// The one input implementation. The engine connects and reconnects an input by writing its
// connection fields directly (fifo, connectedOutput and readerIndex, in an order of its own, then
// connectionEvent), so the fields keep this order and these widths. The fields the engine and
// the reading thread share without a lock are atomic of the same width. The reading module's
// thread calls the operations; the engine's threads drive connection and reconnection.
class DURVInputImplementation : public DURVInput {
public:
    using Fifo = DURVFastIO<DURVIOEltImplementation>;

    DURVInputImplementation();
    // Neither disconnects the input nor touches the FIFO: the module detaches it first.
    ~DURVInputImplementation() override;
    DURVInputImplementation(DURVInputImplementation const&) = delete;
    DURVInputImplementation& operator=(DURVInputImplementation const&) = delete;

    bool IsConnected() const override;
    DURVOutput* ConnectedOutput() const override;
    // Unconnected: a shared record of type code 0, not to be changed.
    DURVTypeInfo& Type() const override;
    DURVStackedString<40> const& Name() const override;
    char const* ShortName() const override;
    bool DataAvailableInFIFO() override;
    int NbDataAvailableInFIFO() override;

    // Renames the module part of the full name: a name beginning with oldName and a dot gets
    // newName in its place, published in a block of its own, the text replaced kept until
    // ownerModule is deleted (durv_element_name.h). Null texts count as empty. The caller holds
    // the owner's ioLock.
    void Rename(char const* oldName, char const* newName);

    // Fields shared with the engine, in this order.
    DURVStackedString<40> name;
    DURVStackedString<40> shortName;
    // Serialises the reader's entry into and exit from a read against the reconnection
    // hand-shake, and guards insideStartReading; never held with the FIFO's mutex
    // (durv_lock_order.h).
    DURVMutex inputMutex DURV_ACQUIRED_BEFORE(DURVFastIO<DURVIOEltImplementation>::mutex);
    std::atomic<Fifo*> fifo;       // null while not connected; written by the engine
    DURVOutput* connectedOutput;   // written by the engine before connectionEvent
    DURVModule* ownerModule;       // the module that created the input
    DURVComponent* ownerComponent; // null when a plain module created it
    DURVInputDefinition definition;
    DURVProperty* readerTypeProperty;
    std::atomic<int32_t> readerIndex; // written by the engine before connectionEvent
    DURVEvent connectionEvent;        // set by the engine when it connects the input
    DURVEvent interruptEvent;         // set by the engine to pull a reader out of its wait
    DURVEvent acknowledgeEvent;       // set by the reader when it has left its read
    int32_t subsamplingCounter;
    DURVListIterator* heldSlots; // the slots the reading module holds
    int32_t heldCapacity;
    std::atomic<int32_t> heldCount;
    // Who holds the reconnection hand-shake: the engine or a shutdown walk claims it, the
    // reader only reads it (durv_reconnection_flag.h); no lock.
    DURVReconnectionFlag reconnecting;
    uint8_t insideStartReading DURV_GUARDED_BY(inputMutex); // the reader is inside a read
};

static_assert(sizeof(std::atomic<DURVInputImplementation::Fifo*>) == 8 &&
                  sizeof(std::atomic<int32_t>) == 4 && sizeof(DURVReconnectionFlag) == 1,
              "atomic fields keep the width the engine expects");
DURV_ASSERT_SIZE(DURVInputImplementation, 744);
DURV_ASSERT_OFFSET(DURVInputImplementation, name, 8)
DURV_ASSERT_OFFSET(DURVInputImplementation, shortName, 80)
DURV_ASSERT_OFFSET(DURVInputImplementation, inputMutex, 152)
DURV_ASSERT_OFFSET(DURVInputImplementation, fifo, 200)
DURV_ASSERT_OFFSET(DURVInputImplementation, connectedOutput, 208)
DURV_ASSERT_OFFSET(DURVInputImplementation, ownerModule, 216)
DURV_ASSERT_OFFSET(DURVInputImplementation, ownerComponent, 224)
DURV_ASSERT_OFFSET(DURVInputImplementation, definition, 232)
DURV_ASSERT_OFFSET(DURVInputImplementation, readerTypeProperty, 264)
DURV_ASSERT_OFFSET(DURVInputImplementation, readerIndex, 272)
DURV_ASSERT_OFFSET(DURVInputImplementation, connectionEvent, 280)
DURV_ASSERT_OFFSET(DURVInputImplementation, interruptEvent, 424)
DURV_ASSERT_OFFSET(DURVInputImplementation, acknowledgeEvent, 568)
DURV_ASSERT_OFFSET(DURVInputImplementation, subsamplingCounter, 712)
DURV_ASSERT_OFFSET(DURVInputImplementation, heldSlots, 720)
DURV_ASSERT_OFFSET(DURVInputImplementation, heldCapacity, 728)
DURV_ASSERT_OFFSET(DURVInputImplementation, heldCount, 732)
DURV_ASSERT_OFFSET(DURVInputImplementation, reconnecting, 736)
DURV_ASSERT_OFFSET(DURVInputImplementation, insideStartReading, 737)

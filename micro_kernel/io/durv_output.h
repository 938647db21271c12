// The output endpoint: an output's type, FIFO, element buffers and connected inputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "durv_definitions.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_layout.h"
#include "durv_list.h"
#include "durv_lock_order.h"
#include "durv_mutex.h"
#include "durv_payload_records.h"
#include "durv_string.h"

struct IplImage;
class DURVComponent;
class DURVModule;

// What modules, components and the engine see of an output. The allocation operations lay out
// every slot's element buffer once (refused, reported with severity 2 and thrown as
// ModuleError -5 when the buffer exists or a size is negative or too large).
// NbFIFOOverflows and NbFreeSlotsInFIFO are thread-safe. The allocations, MakeShareable and
// MakeUnshareable and the type, unit and name setters are reentrant: the owning module's
// thread, before it writes (a component's Start or Birth). The other reads are thread-safe while
// no setter or rename runs.
class DURVOutput {
public:
    // n elements of the output's kind per slot; shared false leaves the data to the module.
    virtual void AllocOutputBuffer(int n, bool shared) = 0;
    // One IplImage per slot shaped like model, without pixels when noPixels (any alignment
    // then; with pixels the alignment must be above 0).
    virtual void AllocOutputBufferIplImage(IplImage const& model, bool noPixels) = 0;
    virtual void AllocOutputBufferImage(int size, int width, int height, unsigned int formatA,
                                        unsigned int formatB, bool noData) = 0;
    virtual void AllocOutputBufferDURVImage(int size, int width, int height, unsigned int formatA,
                                            unsigned int formatB, bool noData) = 0;
    // One m x n complex matrix per slot.
    virtual void AllocOutputBufferMatrix(int m, int n) = 0;
    virtual void AllocOutputBufferAudioSignal(DURVAudioSignal const& model) = 0;
    virtual DURVStackedString<40> const& Name() const = 0;
    virtual int NbFIFOOverflows() = 0;
    virtual DURVIOMonitor* Monitor() = 0;
    virtual void MakeShareable() = 0;
    virtual void MakeUnshareable() = 0;
    virtual int IOEltSizeBytes() = 0;
    virtual int NbFreeSlotsInFIFO() const = 0;
    virtual DURVTypeInfo& Type() const = 0;
    virtual void SetTypeValue(long code) = 0;
    virtual void SetTypeUnit(char const* unit) = 0;
    virtual void SetUnit(char const* unit) = 0;
    // The unit text, empty when there is none; valid until the unit changes.
    virtual char const* TypeUnit() const = 0;
    virtual char const* Unit() const = 0;
    virtual void SetTypeName(char const* name) = 0;
    // The type name text, null when there is none.
    virtual char const* TypeName() const = 0;
    virtual ~DURVOutput() = default;
};

// An object the engine attaches to an output; the output owns it. Rename runs on the renaming
// thread under the owner's ioLock.
class DURVAttachedObject {
public:
    virtual ~DURVAttachedObject() = default;
    virtual void Rename(char const* oldName, char const* newName) = 0;
};

// The one output implementation. The engine runs its own copy of this code on the package's
// outputs and writes some fields directly (connectedInputs, nbFifoOverflows, secondNameLock), so
// the fields keep this order and these widths. Owns its FIFO, its buffer block, the timestamp
// history (31 int64 from new[]) and the attached object. The writer's thread calls the
// allocation and, under outputMutex, runs the downstream sequential components
// (DURVPrivate::CallSequentialComponents). The engine changes connectedInputs; the package reads
// it under outputMutex, but for a shutdown's walk of its readers, which reads it with no lock.
class DURVOutputImplementation : public DURVOutput {
public:
    static constexpr int HistorySize = 31;

    DURVOutputImplementation();
    // Frees the buffer, and what was kept of earlier ones (durv_retired_slots.h), with the FIFO.
    ~DURVOutputImplementation() override;
    DURVOutputImplementation(DURVOutputImplementation const&) = delete;
    DURVOutputImplementation& operator=(DURVOutputImplementation const&) = delete;

    void AllocOutputBuffer(int n, bool shared) override;
    void AllocOutputBufferIplImage(IplImage const& model, bool noPixels) override;
    void AllocOutputBufferImage(int size, int width, int height, unsigned int formatA,
                                unsigned int formatB, bool noData) override;
    void AllocOutputBufferDURVImage(int size, int width, int height, unsigned int formatA,
                                    unsigned int formatB, bool noData) override;
    void AllocOutputBufferMatrix(int m, int n) override;
    void AllocOutputBufferAudioSignal(DURVAudioSignal const& model) override;
    DURVStackedString<40> const& Name() const override;
    int NbFIFOOverflows() override;
    DURVIOMonitor* Monitor() override;
    void MakeShareable() override;
    void MakeUnshareable() override;
    int IOEltSizeBytes() override;
    int NbFreeSlotsInFIFO() const override;
    DURVTypeInfo& Type() const override;
    void SetTypeValue(long code) override;
    void SetTypeUnit(char const* unit) override;
    void SetUnit(char const* unit) override;
    char const* TypeUnit() const override;
    char const* Unit() const override;
    void SetTypeName(char const* name) override;
    char const* TypeName() const override;

    // Takes the block that holds every slot's data: bytesPerSlot times the definition's FIFO
    // size, refused (kernel error) when that product overflows, when the FIFO has more slots
    // than that size, or when the allocation fails.
    void AllocateSharedMemory(unsigned long bytesPerSlot);
    // Zeroes the timestamp history and lets go of the buffer block; the output may allocate
    // again at once. A slot that a reader still holds leaves the FIFO with its element and keeps
    // the block until the reader lets go (durv_retired_slots.h); a slot still being written
    // keeps the block until the output goes. The other slots become Free without data.
    void FreeBuffer();
    // FreeBuffer for an output whose writer may still be writing into any of its slots (its
    // component outlived the death wait): the slots keep their data, and the block stays until
    // the output goes.
    void FreeBufferUnderLiveWriter();
    // Renames the module part of the full names (and of secondName unless the engine locked
    // it), each published in a block of its own, the texts replaced kept until ownerModule is
    // deleted (durv_element_name.h); forwards to the attached object. Null texts count as empty.
    // The caller holds the owner's ioLock.
    void Rename(char const* oldName, char const* newName);

    // Fields shared with the engine, in this order.
    DURVStackedString<40> name;
    DURVStackedString<40> shortName;
    DURVStackedString<40> secondName;
    // Guards connectedInputs; held while the downstream sequential Cores run, which take their
    // inputs' inputMutex and may wait in engine time (durv_lock_order.h).
    DURVMutex outputMutex DURV_ACQUIRED_BEFORE(DURVInputImplementation::inputMutex,
                                               DURVPrivate::timeMonitor);
    DURVStackedString<40> modelName;
    DURVModule* ownerModule;
    DURVComponent* ownerComponent;
    DURVIOMonitorImplementation* monitor;
    void* bufferBlock;
    DURVOutputDefinition definition;
    DURVAttachedObject* attachedObject;
    DURVList<DURVInput*> connectedInputs DURV_GUARDED_BY(outputMutex);
    std::atomic<int32_t> nbFifoOverflows; // counted by the engine
    int32_t bufferSize;
    int32_t ioEltSizeBytes;
    DURVStackedString<40> extraName;
    uint64_t engineData;
    uint64_t secondNameLock;
    uint8_t periodic;
    int64_t* timestampHistory;
    int32_t historyIndex;

private:
    // FreeBuffer's work; writerMayWrite as FreeBufferUnderLiveWriter.
    void LetGoOfBuffer(bool writerMayWrite);
    // Before an allocation lays the slots out: refused (kernel error) while a slot of the
    // previous buffer is still being written (durv_retired_slots.h).
    void MakeSlotsReadyOrRefuse();
    // The full name for a text: a copy, as the engine may rename the module meanwhile.
    std::string FullName() const;
};

DURV_ASSERT_SIZE(DURVOutputImplementation, 600);
DURV_ASSERT_OFFSET(DURVOutputImplementation, name, 8)
DURV_ASSERT_OFFSET(DURVOutputImplementation, shortName, 80)
DURV_ASSERT_OFFSET(DURVOutputImplementation, secondName, 152)
DURV_ASSERT_OFFSET(DURVOutputImplementation, outputMutex, 224)
DURV_ASSERT_OFFSET(DURVOutputImplementation, modelName, 272)
DURV_ASSERT_OFFSET(DURVOutputImplementation, ownerModule, 344)
DURV_ASSERT_OFFSET(DURVOutputImplementation, ownerComponent, 352)
DURV_ASSERT_OFFSET(DURVOutputImplementation, monitor, 360)
DURV_ASSERT_OFFSET(DURVOutputImplementation, bufferBlock, 368)
DURV_ASSERT_OFFSET(DURVOutputImplementation, definition, 376)
DURV_ASSERT_OFFSET(DURVOutputImplementation, attachedObject, 432)
DURV_ASSERT_OFFSET(DURVOutputImplementation, connectedInputs, 440)
DURV_ASSERT_OFFSET(DURVOutputImplementation, nbFifoOverflows, 472)
DURV_ASSERT_OFFSET(DURVOutputImplementation, bufferSize, 476)
DURV_ASSERT_OFFSET(DURVOutputImplementation, ioEltSizeBytes, 480)
DURV_ASSERT_OFFSET(DURVOutputImplementation, extraName, 488)
DURV_ASSERT_OFFSET(DURVOutputImplementation, engineData, 560)
DURV_ASSERT_OFFSET(DURVOutputImplementation, secondNameLock, 568)
DURV_ASSERT_OFFSET(DURVOutputImplementation, periodic, 576)
DURV_ASSERT_OFFSET(DURVOutputImplementation, timestampHistory, 584)
DURV_ASSERT_OFFSET(DURVOutputImplementation, historyIndex, 592)

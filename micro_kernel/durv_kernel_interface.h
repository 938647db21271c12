// The engine's kernel interface: the one object through which the package reaches the host.
#pragma once

class DURVAction;
class DURVBaseClock;
class DURVComponent;
class DURVCondition;
class DURVEvent;
class DURVHMIKeysListener;
class DURVInput;
class DURVModule;
class DURVMutex;
class DURVOutput;
class DURVProperty;
class DURVSynchronizer;

// A symbol of the engine's symbol table as the package sees it: only its owner is read.
struct EngineSymbolRecord {
    DURVModule* owner;
};

// The engine's about object, handed back by value.
struct DURVAbout {
    char const* productName;
    char const* version;
};

// The engine's service for multi-event waits and time triggers. Only the engine creates one;
// the package fetches it anew with DURVKernelInterface::GetEventService() for each use.
// The order of the operations is a contract with the engine's compiled code.
class EngineEventService {
public:
    virtual void ReservedSlot0() = 0;
    virtual void ReservedSlot1() = 0;
    // Sets the event when the accurate system time reaches `time` (microseconds) and raises
    // the event's trigger-pending flag.
    virtual void SetTrigger(DURVEvent* event, long time) = 0;
    // Cancels a pending trigger; no Set of the event happens after it returns.
    virtual void ResetTrigger(DURVEvent* event) = 0;
    virtual void ReservedSlot4() = 0;
    // Waits for any of n events: the 0-based index of a set event, or -3 once `timeout`
    // microseconds have passed (-1: no limit).
    virtual int Wait(int n, DURVEvent** events, long timeout) = 0;

protected:
    // Never deleted through this interface; a virtual destructor would shift the slots.
    ~EngineEventService() = default;
};

// The host engine's kernel interface. The engine implements it; the package never creates,
// copies or deletes one. The order and the count of the virtual operations below are a
// contract with the engine at the level of the compiled code: each operation keeps its slot
// (shown as "slot N"), and the ReservedSlotN operations hold the places of operations the
// package never calls. There is no virtual destructor: it would shift every slot.
// Times are signed 64-bit microseconds; time speeds are per mille (1000 is real time).
class DURVKernelInterface {
public:
    // slot 0-1: brackets around a change of a module's elements; they nest.
    virtual void BeginStructureChange(char const* activity) = 0;
    virtual void EndStructureChange() = 0;
    virtual void ReservedSlot2() = 0;
    virtual void ReservedSlot3() = 0;
    virtual void ReservedSlot4() = 0;
    virtual void ReservedSlot5() = 0;
    virtual void ReservedSlot6() = 0;
    virtual void ReservedSlot7() = 0;
    virtual void ReservedSlot8() = 0;
    virtual void ReservedSlot9() = 0;
    virtual void ReservedSlot10() = 0;
    virtual void ReservedSlot11() = 0;
    virtual void ReservedSlot12() = 0;
    // slot 13
    virtual int GetKeysState() = 0;
    virtual void ReservedSlot14() = 0;
    virtual void ReservedSlot15() = 0;
    virtual void ReservedSlot16() = 0;
    virtual void ReservedSlot17() = 0;
    // slot 18: null when absent.
    virtual EngineSymbolRecord* FindSymbol(char const* fullName) = 0;
    virtual void ReservedSlot19() = 0;
    virtual void ReservedSlot20() = 0;
    // slot 21-23
    virtual void UnregisterSymbol(char const* fullName) = 0;
    virtual void LockSymbols() = 0;
    virtual void UnlockSymbols() = 0;
    // slot 24-27: false exactly when the element's full name is already a symbol.
    virtual bool RegisterInput(DURVInput* input) = 0;
    virtual bool RegisterOutput(DURVOutput* output) = 0;
    virtual bool RegisterProperty(DURVProperty* property) = 0;
    virtual bool RegisterAction(DURVAction* action) = 0;
    virtual void ReservedSlot28() = 0;
    // slot 29-34
    virtual void SignalNewModuleOutput(char const* fullName, char const* moduleName,
                                       char const* fullNameAgain, int index) = 0;
    virtual void SignalInputRemoval(char const* fullName) = 0;
    virtual void SignalOutputRemoval(char const* fullName) = 0;
    virtual void SignalNewComponentOutput(char const* fullName, char const* componentName,
                                          char const* shortName, int index) = 0;
    virtual void SignalNewComponentInput(char const* fullName, char const* componentName,
                                         char const* shortName, int index) = 0;
    virtual void SignalComponentState(char const* moduleName, int flags) = 0;
    virtual void ReservedSlot35() = 0;
    // slot 36-40
    virtual void InitVirtualClockTime(long start, long end, int mode) = 0;
    virtual void UninitVirtualClockTime() = 0;
    virtual void SynchClockCurrentTime() = 0;
    virtual long GetVirtualClockTimebase() = 0;
    virtual long GetVirtualClockTimebaseX() = 0;
    virtual void ReservedSlot41() = 0;
    virtual void ReservedSlot42() = 0;
    virtual void ReservedSlot43() = 0;
    virtual void ReservedSlot44() = 0;
    virtual void ReservedSlot45() = 0;
    virtual void ReservedSlot46() = 0;
    virtual void ReservedSlot47() = 0;
    virtual void ReservedSlot48() = 0;
    virtual void ReservedSlot49() = 0;
    virtual void ReservedSlot50() = 0;
    virtual void ReservedSlot51() = 0;
    virtual void ReservedSlot52() = 0;
    // slot 53-54
    virtual void RegisterHMIKeysListener(DURVHMIKeysListener* listener) = 0;
    virtual void UnregisterHMIKeysListener(DURVHMIKeysListener* listener) = 0;
    virtual void ReservedSlot55() = 0;
    virtual void ReservedSlot56() = 0;
    // slot 57-61
    virtual void InitializeSession() = 0;
    virtual void StopSendingData() = 0;
    virtual void StopReplaying() = 0;
    virtual bool Replay(char const* what) = 0;
    virtual bool Copy(char const* from, char const* to) = 0;
    virtual void ReservedSlot62() = 0;
    // slot 63-69
    virtual void SetRecording(bool on) = 0;
    virtual void FromNowOnDataAreUnsorted() = 0;
    virtual bool CreateComponent(char const* model, char const* name, bool start) = 0;
    virtual bool StartComponent(char const* name) = 0;
    virtual bool ShutdownComponent(char const* name) = 0;
    virtual bool KillComponent(char const* name) = 0;
    virtual void RenameComponent(char const* currentName, char const* newName) = 0;
    // slot 70-73
    virtual bool Attach(char const* output, char const* input) = 0;
    virtual bool Attach2(char const* output, char const* input) = 0;
    virtual bool Attach(DURVOutput& output, DURVInput& input) = 0;
    virtual void Detach(DURVOutput& output, DURVInput& input) = 0;
    // slot 74-76: thread bodies run on the calling thread; the result is the thread's result.
    virtual void* ComponentMainThread(void* component) = 0;
    virtual void* ModuleThread(void* block) = 0;
    virtual void* ComponentThread(void* block) = 0;
    // slot 77-79: lookups by name, null when none.
    virtual void* CoreFunction(char const* name) = 0;
    virtual DURVComponent* Component(char const* name) = 0;
    virtual DURVProperty* Property(char const* fullName) = 0;
    virtual void ReservedSlot80() = 0;
    virtual void ReservedSlot81() = 0;
    virtual void ReservedSlot82() = 0;
    // slot 83: first step of the package exit (Release, slot 159, is the last).
    virtual void Exit() = 0;
    // slot 84-95
    virtual bool Parse(char const* text) = 0;
    virtual bool ParseFile(char const* path) = 0;
    virtual bool AsynchParse(char const* text) = 0;
    virtual bool AsynchParseFile(char const* path) = 0;
    virtual bool Run() = 0;
    virtual bool Shutdown() = 0;
    virtual bool Reset() = 0;
    virtual bool RegisterPackage(char const* name, char const* path) = 0;
    virtual bool UnregisterPackage(char const* name) = 0;
    virtual void RegisterStandardPackages() = 0;
    virtual bool LoadCoreFunction(char const* name, char const* path) = 0;
    virtual bool UnloadCoreFunction(char const* name) = 0;
    // slot 96: severity is a DURVSeverity (0 information, 1 warning, 2 error); internal marks
    // the SDK's own reports.
    virtual void Report(char const* text, int severity, int level, bool internal) = 0;
    // slot 97-100
    virtual DURVEvent* GetShutdownEvent() = 0;
    virtual bool GetSynchronizer(void* owner, DURVSynchronizer** synchronizer) = 0;
    virtual bool ReleaseSynchronizer(void* owner, DURVSynchronizer** synchronizer) = 0;
    virtual bool Record(char const* what, char const* where, char const* how, bool append,
                        bool wait) = 0;
    // slot 101-107: GetState bit 0 is set while the engine runs; TimeState 2: time stands.
    virtual int GetState() = 0;
    virtual bool IsRecording() = 0;
    virtual bool IsPaused() = 0;
    virtual bool IsReplaying() = 0;
    virtual long TimeReference() = 0;
    virtual int TimeSpeed() = 0;
    virtual int TimeState() = 0;
    virtual void ReservedSlot108() = 0;
    virtual void ReservedSlot109() = 0;
    virtual void ReservedSlot110() = 0;
    // slot 111-118. SignalFifoOverflow is called with the FIFO's mutex held.
    virtual void SetTimeAdapt(int mode) = 0;
    virtual void SignalRecordSkipped() = 0;
    virtual void SignalFifoOverflow(void* output) = 0;
    virtual long GetFirstTimestamp() = 0;
    virtual long GetLastTimestamp() = 0;
    virtual int CheckLevel() = 0;
    virtual bool IsDistributedAsMaster() = 0;
    virtual bool IsDistributedAsSlave() = 0;
    // slot 119-129
    virtual void RegisterClock(DURVBaseClock* clock, unsigned char* clockId) = 0;
    virtual void UnregisterClock(DURVBaseClock* clock) = 0;
    virtual long GetSystemAccurateTiming() = 0;
    virtual int GetAbsoluteTimeSpeed() = 0;
    virtual void SetAbsoluteTimeSpeed(int speed, int clockId) = 0;
    virtual unsigned char GetMasterCurrentClockID() = 0;
    virtual void SignalMasterClockChanged(unsigned char clockId) = 0;
    virtual unsigned char GetCurrentClockID() = 0;
    virtual void SetCurrentTime(long time) = 0;
    virtual long CurrentTime(bool first, bool second) = 0;
    virtual void SetTimeSpeed(int speed) = 0;
    // slot 130-132: the monitor is the time-state condition's outside mutex.
    virtual DURVCondition* TimeStateCondition() = 0;
    virtual void LockTimeMonitor() = 0;
    virtual void ReleaseTimeMonitor() = 0;
    virtual void ReservedSlot133() = 0;
    virtual void ReservedSlot134() = 0;
    // slot 135-140
    virtual int GetNbFifoOverflows() = 0;
    virtual bool Play() = 0;
    virtual bool Stop() = 0;
    virtual bool Pause() = 0;
    virtual bool Next() = 0;
    virtual bool Previous() = 0;
    virtual void ReservedSlot141() = 0;
    // slot 142-145
    virtual bool Go2Index(int index) = 0;
    virtual bool Go2PreviousIndex() = 0;
    virtual bool Go2NextIndex() = 0;
    virtual bool Record() = 0;
    // slot 146-148: engine-wide properties; `found` may be null.
    virtual bool GetBoolProperty(char const* name, bool* found) = 0;
    virtual long GetIntegerProperty(char const* name, bool* found) = 0;
    virtual double GetFloatProperty(char const* name, bool* found) = 0;
    virtual void ReservedSlot149() = 0;
    virtual void ReservedSlot150() = 0;
    // slot 151
    virtual char const* GetGlobalConfigValue(char const* key) = 0;
    virtual void ReservedSlot152() = 0;
    // slot 153
    virtual DURVAbout About() = 0;
    virtual void ReservedSlot154() = 0;
    virtual void ReservedSlot155() = 0;
    virtual void ReservedSlot156() = 0;
    // slot 157
    virtual DURVMutex* GlobalOSMutex() = 0;
    virtual void ReservedSlot158() = 0;
    // slot 159-160
    virtual void Release() = 0;
    virtual EngineEventService* GetEventService() = 0;

protected:
    ~DURVKernelInterface() = default;
};

// Number of slots of the kernel interface's table.
constexpr int DURVKernelInterfaceSlotCount = 161;

namespace DURVPrivate {
// The package's kernel interface: null until DURVPckInit stores it, cleared by DURVPrivate::Exit.
// No forwarder tests it: binding comes before every other use of the package.
extern DURVKernelInterface* kernel;
} // namespace DURVPrivate

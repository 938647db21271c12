// One-line forwarders from the SDK's free functions to the engine's kernel interface.
// None of them tests DURVPrivate::kernel (only DURVPrivate::Exit does): they may be called from
// any thread between DURVPckInit and DURVPrivate::Exit (thread-safe, as the engine's operations
// are). They throw nothing of their own; what the engine's operation reports or throws passes
// through unchanged. The calls that change the diagram (the component life and name calls,
// Attach, Attach2, Detach) and Property are refused where component code holds locks of the
// package that the engine's operation would wait behind (durv_locked_places.h): reported, and
// answered false, null or nothing.
#pragma once

#include "durv_kernel_interface.h"

namespace DURV {
int GetKeysState();
bool Replay(char const* what);
bool Copy(char const* from, char const* to);
// SetRecording(true) / SetRecording(false).
void StartRecording();
void StopRecording();
bool CreateComponent(char const* model, char const* name, bool start);
bool StartComponent(char const* name);
// The same request as StartComponent.
bool RunComponent(char const* name);
bool ShutdownComponent(char const* name);
bool KillComponent(char const* name);
void RenameComponent(char const* currentName, char const* newName);
bool Attach(char const* output, char const* input);
bool Attach2(char const* output, char const* input);
bool Attach(DURVOutput& output, DURVInput& input);
void Detach(DURVOutput& output, DURVInput& input);
void* CoreFunction(char const* name);
DURVComponent* Component(char const* name);
DURVProperty* Property(char const* fullName);
// Same as DURVPrivate::Exit.
void Exit();
bool Parse(char const* text);
bool ParseFile(char const* path);
bool AsynchParse(char const* text);
bool AsynchParseFile(char const* path);
bool Run();
bool Shutdown();
bool Reset();
bool RegisterPackage(char const* name, char const* path);
bool UnregisterPackage(char const* name);
bool LoadCoreFunction(char const* name, char const* path);
bool UnloadCoreFunction(char const* name);
DURVEvent* GetShutdownEvent();
bool GetSynchronizer(void* owner, DURVSynchronizer** synchronizer);
bool ReleaseSynchronizer(void* owner, DURVSynchronizer** synchronizer);
bool Record(char const* what, char const* where, char const* how, bool append, bool wait);
int GetState();
bool IsRecording();
bool IsPaused();
bool IsReplaying();
long TimeReference();
int TimeSpeed();
int TimeState();
void SetTimeAdapt(int mode);
long GetFirstTimestamp();
long GetLastTimestamp();
// Above 0 the typed element accessors check type and index.
int CheckLevel();
bool IsDistributedAsMaster();
bool IsDistributedAsSlave();
// Accurate system time in microseconds: the base of triggers, stopwatches and time-outs.
long GetSystemAccurateTiming();
void SetCurrentTime(long time);
// Engine time in microseconds; the flags are handed on unchanged.
long CurrentTime(bool first, bool second);
void SetTimeSpeed(int speed);
int GetNbFifoOverflows();
bool Play();
bool Stop();
bool Pause();
bool Next();
bool Previous();
bool Go2Index(int index);
bool Go2PreviousIndex();
bool Go2NextIndex();
bool Record();
// Does nothing.
void SetIndex();
// Engine-wide properties by name; `found` may be null.
bool GetBoolProperty(char const* name, bool* found);
long GetIntegerProperty(char const* name, bool* found);
double GetFloatProperty(char const* name, bool* found);
char const* GetGlobalConfigValue(char const* key);
DURVAbout About();
DURVMutex* GlobalOSMutex();
} // namespace DURV

namespace DURVPrivate {
int GetKeysState();
void InitVirtualClockTime(long start, long end, int mode);
void UninitVirtualClockTime();
void SynchClockCurrentTime();
long GetVirtualClockTimebase();
long GetVirtualClockTimebaseX();
void InitializeSession();
void StopSendingData();
void StopReplaying();
void FromNowOnDataAreUnsorted();
void* ComponentMainThread(void* component);
void* ModuleThread(void* block);
void* ComponentThread(void* block);
// Package exit: nothing when no kernel is bound; else the engine's Exit, then, when the pointer is
// still set, its Release, and the pointer is cleared. All of it under DURVPckInit_Mutex, so that
// it waits for a DURVPckInit under way.
void Exit();
void RegisterStandardPackages();
void SignalRecordSkipped();
// Called with the FIFO's mutex held; the argument is the DURVOutput*.
void SignalFifoOverflow(void* output);
void RegisterClock(DURVBaseClock* clock, unsigned char* clockId);
void UnregisterClock(DURVBaseClock* clock);
int GetAbsoluteTimeSpeed();
void SetAbsoluteTimeSpeed(int speed, int clockId);
unsigned char GetMasterCurrentClockID();
void SignalMasterClockChanged(unsigned char clockId);
unsigned char GetCurrentClockID();
int GetNbFifoOverflows();
} // namespace DURVPrivate

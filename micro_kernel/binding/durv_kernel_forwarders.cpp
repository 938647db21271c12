// One-line forwarders from the SDK's free functions to the engine's kernel interface.
#include "durv_kernel_forwarders.h"

#include "durv_locked_places.h"
#include "durv_mutex.h"

namespace {

// Forwards a call unless a place of the calling thread refuses it (durv_locked_places.h): then
// the result is that of a failed call (false, null), after the report.
template <typename Forward>
auto UnlessRefused(DURVPrivate::LockedCall kind, char const* call, Forward forward) {
    using Result = decltype(forward());
    // RefusedHere makes the report itself. Result() then gives false for a bool forward, null for
    // a pointer one, and a bare void return for a void forward such as Detach, which C++ allows,
    // so one template serves all three shapes. The lambda runs only on the other branch, so a
    // refused call never reaches the engine.
    if (DURVPrivate::RefusedHere(kind, call))
        return Result();
    return forward();
}

// The kind shared by every diagram-changing call below; Property alone passes LockedCall::Symbols.
constexpr DURVPrivate::LockedCall Diagram = DURVPrivate::LockedCall::Diagram;

} // namespace

// Same engine slot as DURVPrivate::GetKeysState, and neither goes through RefusedHere.
int DURV::GetKeysState() {
    return DURVPrivate::kernel->GetKeysState();
}

bool DURV::Replay(char const* what) {
    return DURVPrivate::kernel->Replay(what);
}

bool DURV::Copy(char const* from, char const* to) {
    return DURVPrivate::kernel->Copy(from, to);
}

// Start and stop share one engine slot, told apart by the flag.
void DURV::StartRecording() {
    DURVPrivate::kernel->SetRecording(true);
}

void DURV::StopRecording() {
    DURVPrivate::kernel->SetRecording(false);
}

// The call name given to UnlessRefused is what the refusal report shows. start goes to the engine
// unchanged, so creating and starting form one request that is refused or forwarded as a whole.
bool DURV::CreateComponent(char const* model, char const* name, bool start) {
    return UnlessRefused(Diagram, "DURV::CreateComponent",
                         [&] { return DURVPrivate::kernel->CreateComponent(model, name, start); });
}

bool DURV::StartComponent(char const* name) {
    return UnlessRefused(Diagram, "DURV::StartComponent",
                         [&] { return DURVPrivate::kernel->StartComponent(name); });
}

// Forwards to the engine's StartComponent, yet a refusal is reported under DURV::RunComponent, the
// name the caller used.
bool DURV::RunComponent(char const* name) {
    return UnlessRefused(Diagram, "DURV::RunComponent",
                         [&] { return DURVPrivate::kernel->StartComponent(name); });
}

bool DURV::ShutdownComponent(char const* name) {
    return UnlessRefused(Diagram, "DURV::ShutdownComponent",
                         [&] { return DURVPrivate::kernel->ShutdownComponent(name); });
}

bool DURV::KillComponent(char const* name) {
    return UnlessRefused(Diagram, "DURV::KillComponent",
                         [&] { return DURVPrivate::kernel->KillComponent(name); });
}

// Any result of the engine's rename is dropped, so a caller learns of a refusal only through the
// report.
void DURV::RenameComponent(char const* currentName, char const* newName) {
    UnlessRefused(Diagram, "DURV::RenameComponent",
                  [&] { return DURVPrivate::kernel->RenameComponent(currentName, newName); });
}

// Both Attach overloads report under the same name, so the report alone does not show whether
// names or objects were passed.
bool DURV::Attach(char const* output, char const* input) {
    return UnlessRefused(Diagram, "DURV::Attach",
                         [&] { return DURVPrivate::kernel->Attach(output, input); });
}

// Screened like Attach, with its own name in the report.
bool DURV::Attach2(char const* output, char const* input) {
    return UnlessRefused(Diagram, "DURV::Attach2",
                         [&] { return DURVPrivate::kernel->Attach2(output, input); });
}

bool DURV::Attach(DURVOutput& output, DURVInput& input) {
    return UnlessRefused(Diagram, "DURV::Attach",
                         [&] { return DURVPrivate::kernel->Attach(output, input); });
}

// Void like RenameComponent: a refused detach never reaches the engine, and only the report shows
// it.
void DURV::Detach(DURVOutput& output, DURVInput& input) {
    UnlessRefused(Diagram, "DURV::Detach",
                  [&] { return DURVPrivate::kernel->Detach(output, input); });
}

// Lookups such as CoreFunction and Component pass no RefusedHere check, unlike Property.
void* DURV::CoreFunction(char const* name) {
    return DURVPrivate::kernel->CoreFunction(name);
}

DURVComponent* DURV::Component(char const* name) {
    return DURVPrivate::kernel->Component(name);
}

// Screened with the Symbols kind instead of Diagram, so RefusedHere judges it as a symbol lookup.
// A refusal answers a null property.
DURVProperty* DURV::Property(char const* fullName) {
    return UnlessRefused(DURVPrivate::LockedCall::Symbols, "DURV::Property",
                         [&] { return DURVPrivate::kernel->Property(fullName); });
}

// Goes through DURVPrivate::Exit so both entry points take DURVPckInit_Mutex and test the pointer.
void DURV::Exit() {
    DURVPrivate::Exit();
}

bool DURV::Parse(char const* text) {
    return DURVPrivate::kernel->Parse(text);
}

bool DURV::ParseFile(char const* path) {
    return DURVPrivate::kernel->ParseFile(path);
}

// The Asynch forms pass text or path through as the synchronous ones do; only the engine slot
// differs.
bool DURV::AsynchParse(char const* text) {
    return DURVPrivate::kernel->AsynchParse(text);
}

bool DURV::AsynchParseFile(char const* path) {
    return DURVPrivate::kernel->AsynchParseFile(path);
}

bool DURV::Run() {
    return DURVPrivate::kernel->Run();
}

// Not screened, unlike ShutdownComponent: the whole-engine calls from Run to UnloadCoreFunction go
// straight to the kernel.
bool DURV::Shutdown() {
    return DURVPrivate::kernel->Shutdown();
}

bool DURV::Reset() {
    return DURVPrivate::kernel->Reset();
}

bool DURV::RegisterPackage(char const* name, char const* path) {
    return DURVPrivate::kernel->RegisterPackage(name, path);
}

bool DURV::UnregisterPackage(char const* name) {
    return DURVPrivate::kernel->UnregisterPackage(name);
}

bool DURV::LoadCoreFunction(char const* name, char const* path) {
    return DURVPrivate::kernel->LoadCoreFunction(name, path);
}

bool DURV::UnloadCoreFunction(char const* name) {
    return DURVPrivate::kernel->UnloadCoreFunction(name);
}

DURVEvent* DURV::GetShutdownEvent() {
    return DURVPrivate::kernel->GetShutdownEvent();
}

// owner and the out pointer reach the engine unchanged; the package does not read *synchronizer
// here.
bool DURV::GetSynchronizer(void* owner, DURVSynchronizer** synchronizer) {
    return DURVPrivate::kernel->GetSynchronizer(owner, synchronizer);
}

bool DURV::ReleaseSynchronizer(void* owner, DURVSynchronizer** synchronizer) {
    return DURVPrivate::kernel->ReleaseSynchronizer(owner, synchronizer);
}

// The five-argument Record, distinct from the argument-less Record further down, which has its own
// engine slot.
bool DURV::Record(char const* what, char const* where, char const* how, bool append, bool wait) {
    return DURVPrivate::kernel->Record(what, where, how, append, wait);
}

int DURV::GetState() {
    return DURVPrivate::kernel->GetState();
}

bool DURV::IsRecording() {
    return DURVPrivate::kernel->IsRecording();
}

bool DURV::IsPaused() {
    return DURVPrivate::kernel->IsPaused();
}

bool DURV::IsReplaying() {
    return DURVPrivate::kernel->IsReplaying();
}

long DURV::TimeReference() {
    return DURVPrivate::kernel->TimeReference();
}

int DURV::TimeSpeed() {
    return DURVPrivate::kernel->TimeSpeed();
}

int DURV::TimeState() {
    return DURVPrivate::kernel->TimeState();
}

void DURV::SetTimeAdapt(int mode) {
    DURVPrivate::kernel->SetTimeAdapt(mode);
}

long DURV::GetFirstTimestamp() {
    return DURVPrivate::kernel->GetFirstTimestamp();
}

long DURV::GetLastTimestamp() {
    return DURVPrivate::kernel->GetLastTimestamp();
}

int DURV::CheckLevel() {
    return DURVPrivate::kernel->CheckLevel();
}

bool DURV::IsDistributedAsMaster() {
    return DURVPrivate::kernel->IsDistributedAsMaster();
}

bool DURV::IsDistributedAsSlave() {
    return DURVPrivate::kernel->IsDistributedAsSlave();
}

long DURV::GetSystemAccurateTiming() {
    return DURVPrivate::kernel->GetSystemAccurateTiming();
}

void DURV::SetCurrentTime(long time) {
    DURVPrivate::kernel->SetCurrentTime(time);
}

long DURV::CurrentTime(bool first, bool second) {
    return DURVPrivate::kernel->CurrentTime(first, second);
}

// Per mille, as the kernel's time speeds: 1000 runs at real time, 2000 at twice it, 500 at half.
void DURV::SetTimeSpeed(int speed) {
    DURVPrivate::kernel->SetTimeSpeed(speed);
}

int DURV::GetNbFifoOverflows() {
    return DURVPrivate::kernel->GetNbFifoOverflows();
}

bool DURV::Play() {
    return DURVPrivate::kernel->Play();
}

bool DURV::Stop() {
    return DURVPrivate::kernel->Stop();
}

bool DURV::Pause() {
    return DURVPrivate::kernel->Pause();
}

bool DURV::Next() {
    return DURVPrivate::kernel->Next();
}

bool DURV::Previous() {
    return DURVPrivate::kernel->Previous();
}

bool DURV::Go2Index(int index) {
    return DURVPrivate::kernel->Go2Index(index);
}

bool DURV::Go2PreviousIndex() {
    return DURVPrivate::kernel->Go2PreviousIndex();
}

bool DURV::Go2NextIndex() {
    return DURVPrivate::kernel->Go2NextIndex();
}

bool DURV::Record() {
    return DURVPrivate::kernel->Record();
}

// Nothing is forwarded, so the engine never sees this call.
void DURV::SetIndex() {}

// The three typed getters differ only in the slot they forward to; name and found pass through
// untouched.
bool DURV::GetBoolProperty(char const* name, bool* found) {
    return DURVPrivate::kernel->GetBoolProperty(name, found);
}

long DURV::GetIntegerProperty(char const* name, bool* found) {
    return DURVPrivate::kernel->GetIntegerProperty(name, found);
}

double DURV::GetFloatProperty(char const* name, bool* found) {
    return DURVPrivate::kernel->GetFloatProperty(name, found);
}

char const* DURV::GetGlobalConfigValue(char const* key) {
    return DURVPrivate::kernel->GetGlobalConfigValue(key);
}

DURVAbout DURV::About() {
    return DURVPrivate::kernel->About();
}

DURVMutex* DURV::GlobalOSMutex() {
    return DURVPrivate::kernel->GlobalOSMutex();
}

// From here on the forwarders serve the package's own code, and none of them passes through
// UnlessRefused.
int DURVPrivate::GetKeysState() {
    return DURVPrivate::kernel->GetKeysState();
}

// start and end are signed microseconds like every kernel time; mode goes through unchanged.
void DURVPrivate::InitVirtualClockTime(long start, long end, int mode) {
    DURVPrivate::kernel->InitVirtualClockTime(start, end, mode);
}

void DURVPrivate::UninitVirtualClockTime() {
    DURVPrivate::kernel->UninitVirtualClockTime();
}

void DURVPrivate::SynchClockCurrentTime() {
    DURVPrivate::kernel->SynchClockCurrentTime();
}

long DURVPrivate::GetVirtualClockTimebase() {
    return DURVPrivate::kernel->GetVirtualClockTimebase();
}

long DURVPrivate::GetVirtualClockTimebaseX() {
    return DURVPrivate::kernel->GetVirtualClockTimebaseX();
}

void DURVPrivate::InitializeSession() {
    DURVPrivate::kernel->InitializeSession();
}

void DURVPrivate::StopSendingData() {
    DURVPrivate::kernel->StopSendingData();
}

void DURVPrivate::StopReplaying() {
    DURVPrivate::kernel->StopReplaying();
}

void DURVPrivate::FromNowOnDataAreUnsorted() {
    DURVPrivate::kernel->FromNowOnDataAreUnsorted();
}

// The three thread entries have the void* in, void* out shape of a thread start routine; argument
// and result pass through untouched.
void* DURVPrivate::ComponentMainThread(void* component) {
    return DURVPrivate::kernel->ComponentMainThread(component);
}

void* DURVPrivate::ModuleThread(void* block) {
    return DURVPrivate::kernel->ModuleThread(block);
}

void* DURVPrivate::ComponentThread(void* block) {
    return DURVPrivate::kernel->ComponentThread(block);
}

void DURVPrivate::Exit() {
    DURVMutexGuard guard(DURVPckInit_Mutex);
    // A second exit, or one before any bind, finds kernel null and returns at once.
    if (!kernel)
        return;
    kernel->Exit();
    // Tested again because the engine's Exit may end the binding itself through a nested
    // DURVPrivate::Exit, which the recursive lock lets in. That inner call has then already
    // released and cleared kernel.
    if (kernel) {
        kernel->Release();
        // Cleared last, so a later exit stops at the null test above instead of releasing twice.
        kernel = nullptr;
    }
}

void DURVPrivate::RegisterStandardPackages() {
    DURVPrivate::kernel->RegisterStandardPackages();
}

void DURVPrivate::SignalRecordSkipped() {
    DURVPrivate::kernel->SignalRecordSkipped();
}

// Runs with the FIFO's mutex held, so the engine's handling runs under it too; output is the
// DURVOutput* passed as void*.
void DURVPrivate::SignalFifoOverflow(void* output) {
    DURVPrivate::kernel->SignalFifoOverflow(output);
}

void DURVPrivate::RegisterClock(DURVBaseClock* clock, unsigned char* clockId) {
    DURVPrivate::kernel->RegisterClock(clock, clockId);
}

void DURVPrivate::UnregisterClock(DURVBaseClock* clock) {
    DURVPrivate::kernel->UnregisterClock(clock);
}

int DURVPrivate::GetAbsoluteTimeSpeed() {
    return DURVPrivate::kernel->GetAbsoluteTimeSpeed();
}

void DURVPrivate::SetAbsoluteTimeSpeed(int speed, int clockId) {
    DURVPrivate::kernel->SetAbsoluteTimeSpeed(speed, clockId);
}

unsigned char DURVPrivate::GetMasterCurrentClockID() {
    return DURVPrivate::kernel->GetMasterCurrentClockID();
}

void DURVPrivate::SignalMasterClockChanged(unsigned char clockId) {
    DURVPrivate::kernel->SignalMasterClockChanged(clockId);
}

unsigned char DURVPrivate::GetCurrentClockID() {
    return DURVPrivate::kernel->GetCurrentClockID();
}

int DURVPrivate::GetNbFifoOverflows() {
    return DURVPrivate::kernel->GetNbFifoOverflows();
}

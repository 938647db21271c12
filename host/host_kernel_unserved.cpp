// The stand-in engine's kernel interface: the slots it does not serve report so and return
// false, zero or null.
#include "host_kernel.h"

void HostKernel::ReservedSlot2() {
    Unserved("reserved slot", 2);
}

void HostKernel::ReservedSlot3() {
    Unserved("reserved slot", 3);
}

void HostKernel::ReservedSlot4() {
    Unserved("reserved slot", 4);
}

void HostKernel::ReservedSlot5() {
    Unserved("reserved slot", 5);
}

void HostKernel::ReservedSlot6() {
    Unserved("reserved slot", 6);
}

void HostKernel::ReservedSlot7() {
    Unserved("reserved slot", 7);
}

void HostKernel::ReservedSlot8() {
    Unserved("reserved slot", 8);
}

void HostKernel::ReservedSlot9() {
    Unserved("reserved slot", 9);
}

void HostKernel::ReservedSlot10() {
    Unserved("reserved slot", 10);
}

void HostKernel::ReservedSlot11() {
    Unserved("reserved slot", 11);
}

void HostKernel::ReservedSlot12() {
    Unserved("reserved slot", 12);
}

int HostKernel::GetKeysState() {
    Unserved("GetKeysState", 13);
    return 0;
}

void HostKernel::ReservedSlot14() {
    Unserved("reserved slot", 14);
}

void HostKernel::ReservedSlot15() {
    Unserved("reserved slot", 15);
}

void HostKernel::ReservedSlot16() {
    Unserved("reserved slot", 16);
}

void HostKernel::ReservedSlot17() {
    Unserved("reserved slot", 17);
}

void HostKernel::ReservedSlot19() {
    Unserved("reserved slot", 19);
}

void HostKernel::ReservedSlot20() {
    Unserved("reserved slot", 20);
}

void HostKernel::ReservedSlot28() {
    Unserved("reserved slot", 28);
}

void HostKernel::ReservedSlot35() {
    Unserved("reserved slot", 35);
}

void HostKernel::InitVirtualClockTime(long, long, int) {
    Unserved("InitVirtualClockTime", 36);
}

void HostKernel::UninitVirtualClockTime() {
    Unserved("UninitVirtualClockTime", 37);
}

void HostKernel::SynchClockCurrentTime() {
    Unserved("SynchClockCurrentTime", 38);
}

long HostKernel::GetVirtualClockTimebase() {
    Unserved("GetVirtualClockTimebase", 39);
    return 0;
}

long HostKernel::GetVirtualClockTimebaseX() {
    Unserved("GetVirtualClockTimebaseX", 40);
    return 0;
}

void HostKernel::ReservedSlot41() {
    Unserved("reserved slot", 41);
}

void HostKernel::ReservedSlot42() {
    Unserved("reserved slot", 42);
}

void HostKernel::ReservedSlot43() {
    Unserved("reserved slot", 43);
}

void HostKernel::ReservedSlot44() {
    Unserved("reserved slot", 44);
}

void HostKernel::ReservedSlot45() {
    Unserved("reserved slot", 45);
}

void HostKernel::ReservedSlot46() {
    Unserved("reserved slot", 46);
}

void HostKernel::ReservedSlot47() {
    Unserved("reserved slot", 47);
}

void HostKernel::ReservedSlot48() {
    Unserved("reserved slot", 48);
}

void HostKernel::ReservedSlot49() {
    Unserved("reserved slot", 49);
}

void HostKernel::ReservedSlot50() {
    Unserved("reserved slot", 50);
}

void HostKernel::ReservedSlot51() {
    Unserved("reserved slot", 51);
}

void HostKernel::ReservedSlot52() {
    Unserved("reserved slot", 52);
}

void HostKernel::RegisterHMIKeysListener(DURVHMIKeysListener*) {
    Unserved("RegisterHMIKeysListener", 53);
}

void HostKernel::UnregisterHMIKeysListener(DURVHMIKeysListener*) {
    Unserved("UnregisterHMIKeysListener", 54);
}

void HostKernel::ReservedSlot55() {
    Unserved("reserved slot", 55);
}

void HostKernel::ReservedSlot56() {
    Unserved("reserved slot", 56);
}

void HostKernel::InitializeSession() {
    Unserved("InitializeSession", 57);
}

void HostKernel::StopSendingData() {
    Unserved("StopSendingData", 58);
}

void HostKernel::StopReplaying() {
    Unserved("StopReplaying", 59);
}

bool HostKernel::Replay(char const*) {
    Unserved("Replay", 60);
    return false;
}

bool HostKernel::Copy(char const*, char const*) {
    Unserved("Copy", 61);
    return false;
}

void HostKernel::ReservedSlot62() {
    Unserved("reserved slot", 62);
}

void HostKernel::SetRecording(bool) {
    Unserved("SetRecording", 63);
}

void HostKernel::FromNowOnDataAreUnsorted() {
    Unserved("FromNowOnDataAreUnsorted", 64);
}

bool HostKernel::CreateComponent(char const*, char const*, bool) {
    Unserved("CreateComponent", 65);
    return false;
}

bool HostKernel::StartComponent(char const*) {
    Unserved("StartComponent", 66);
    return false;
}

bool HostKernel::ShutdownComponent(char const*) {
    Unserved("ShutdownComponent", 67);
    return false;
}

bool HostKernel::KillComponent(char const*) {
    Unserved("KillComponent", 68);
    return false;
}

bool HostKernel::Attach(char const*, char const*) {
    Unserved("Attach", 70);
    return false;
}

bool HostKernel::Attach2(char const*, char const*) {
    Unserved("Attach2", 71);
    return false;
}

void HostKernel::ReservedSlot80() {
    Unserved("reserved slot", 80);
}

void HostKernel::ReservedSlot81() {
    Unserved("reserved slot", 81);
}

void HostKernel::ReservedSlot82() {
    Unserved("reserved slot", 82);
}

bool HostKernel::Parse(char const*) {
    Unserved("Parse", 84);
    return false;
}

bool HostKernel::ParseFile(char const*) {
    Unserved("ParseFile", 85);
    return false;
}

bool HostKernel::AsynchParse(char const*) {
    Unserved("AsynchParse", 86);
    return false;
}

bool HostKernel::AsynchParseFile(char const*) {
    Unserved("AsynchParseFile", 87);
    return false;
}

bool HostKernel::Run() {
    Unserved("Run", 88);
    return false;
}

bool HostKernel::Shutdown() {
    Unserved("Shutdown", 89);
    return false;
}

bool HostKernel::Reset() {
    Unserved("Reset", 90);
    return false;
}

bool HostKernel::RegisterPackage(char const*, char const*) {
    Unserved("RegisterPackage", 91);
    return false;
}

bool HostKernel::UnregisterPackage(char const*) {
    Unserved("UnregisterPackage", 92);
    return false;
}

void HostKernel::RegisterStandardPackages() {
    Unserved("RegisterStandardPackages", 93);
}

bool HostKernel::LoadCoreFunction(char const*, char const*) {
    Unserved("LoadCoreFunction", 94);
    return false;
}

bool HostKernel::UnloadCoreFunction(char const*) {
    Unserved("UnloadCoreFunction", 95);
    return false;
}

DURVEvent* HostKernel::GetShutdownEvent() {
    Unserved("GetShutdownEvent", 97);
    return nullptr;
}

bool HostKernel::GetSynchronizer(void*, DURVSynchronizer**) {
    Unserved("GetSynchronizer", 98);
    return false;
}

bool HostKernel::ReleaseSynchronizer(void*, DURVSynchronizer**) {
    Unserved("ReleaseSynchronizer", 99);
    return false;
}

bool HostKernel::Record(char const*, char const*, char const*, bool, bool) {
    Unserved("Record", 100);
    return false;
}

bool HostKernel::IsRecording() {
    Unserved("IsRecording", 102);
    return false;
}

bool HostKernel::IsReplaying() {
    Unserved("IsReplaying", 104);
    return false;
}

long HostKernel::TimeReference() {
    Unserved("TimeReference", 105);
    return 0;
}

void HostKernel::ReservedSlot108() {
    Unserved("reserved slot", 108);
}

void HostKernel::ReservedSlot109() {
    Unserved("reserved slot", 109);
}

void HostKernel::ReservedSlot110() {
    Unserved("reserved slot", 110);
}

void HostKernel::SetTimeAdapt(int) {
    Unserved("SetTimeAdapt", 111);
}

void HostKernel::SignalRecordSkipped() {
    Unserved("SignalRecordSkipped", 112);
}

long HostKernel::GetFirstTimestamp() {
    Unserved("GetFirstTimestamp", 114);
    return 0;
}

long HostKernel::GetLastTimestamp() {
    Unserved("GetLastTimestamp", 115);
    return 0;
}

bool HostKernel::IsDistributedAsMaster() {
    Unserved("IsDistributedAsMaster", 117);
    return false;
}

bool HostKernel::IsDistributedAsSlave() {
    Unserved("IsDistributedAsSlave", 118);
    return false;
}

void HostKernel::RegisterClock(DURVBaseClock*, unsigned char*) {
    Unserved("RegisterClock", 119);
}

void HostKernel::UnregisterClock(DURVBaseClock*) {
    Unserved("UnregisterClock", 120);
}

unsigned char HostKernel::GetMasterCurrentClockID() {
    Unserved("GetMasterCurrentClockID", 124);
    return 0;
}

void HostKernel::SignalMasterClockChanged(unsigned char) {
    Unserved("SignalMasterClockChanged", 125);
}

unsigned char HostKernel::GetCurrentClockID() {
    Unserved("GetCurrentClockID", 126);
    return 0;
}

void HostKernel::ReservedSlot133() {
    Unserved("reserved slot", 133);
}

void HostKernel::ReservedSlot134() {
    Unserved("reserved slot", 134);
}

bool HostKernel::Play() {
    Unserved("Play", 136);
    return false;
}

bool HostKernel::Stop() {
    Unserved("Stop", 137);
    return false;
}

bool HostKernel::Pause() {
    Unserved("Pause", 138);
    return false;
}

bool HostKernel::Next() {
    Unserved("Next", 139);
    return false;
}

bool HostKernel::Previous() {
    Unserved("Previous", 140);
    return false;
}

void HostKernel::ReservedSlot141() {
    Unserved("reserved slot", 141);
}

bool HostKernel::Go2Index(int) {
    Unserved("Go2Index", 142);
    return false;
}

bool HostKernel::Go2PreviousIndex() {
    Unserved("Go2PreviousIndex", 143);
    return false;
}

bool HostKernel::Go2NextIndex() {
    Unserved("Go2NextIndex", 144);
    return false;
}

bool HostKernel::Record() {
    Unserved("Record", 145);
    return false;
}

void HostKernel::ReservedSlot149() {
    Unserved("reserved slot", 149);
}

void HostKernel::ReservedSlot150() {
    Unserved("reserved slot", 150);
}

char const* HostKernel::GetGlobalConfigValue(char const*) {
    Unserved("GetGlobalConfigValue", 151);
    return nullptr;
}

void HostKernel::ReservedSlot152() {
    Unserved("reserved slot", 152);
}

DURVAbout HostKernel::About() {
    Unserved("About", 153);
    return DURVAbout{nullptr, nullptr};
}

void HostKernel::ReservedSlot154() {
    Unserved("reserved slot", 154);
}

void HostKernel::ReservedSlot155() {
    Unserved("reserved slot", 155);
}

void HostKernel::ReservedSlot156() {
    Unserved("reserved slot", 156);
}

DURVMutex* HostKernel::GlobalOSMutex() {
    Unserved("GlobalOSMutex", 157);
    return nullptr;
}

void HostKernel::ReservedSlot158() {
    Unserved("reserved slot", 158);
}

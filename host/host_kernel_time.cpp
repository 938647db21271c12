// The stand-in engine's kernel interface: engine time, the time monitor and the event service.
#include "host_kernel.h"

bool HostKernel::IsPaused() {
    return clock_.IsPaused();
}

int HostKernel::TimeSpeed() {
    return clock_.Speed();
}

int HostKernel::TimeState() {
    return clock_.TimeState();
}

long HostKernel::GetSystemAccurateTiming() {
    return clock_.AccurateTime();
}

int HostKernel::GetAbsoluteTimeSpeed() {
    return clock_.Speed();
}

// One clock serves every clock id.
void HostKernel::SetAbsoluteTimeSpeed(int speed, int) {
    clock_.SetSpeed(speed);
}

void HostKernel::SetCurrentTime(long time) {
    clock_.Jump(time);
}

long HostKernel::CurrentTime(bool, bool) {
    return clock_.CurrentTime();
}

void HostKernel::SetTimeSpeed(int speed) {
    clock_.SetSpeed(speed);
}

DURVCondition* HostKernel::TimeStateCondition() {
    return &clock_.TimeStateCondition();
}

void HostKernel::LockTimeMonitor() {
    clock_.Monitor().Lock();
}

void HostKernel::ReleaseTimeMonitor() {
    clock_.Monitor().Release();
}

EngineEventService* HostKernel::GetEventService() {
    return &events_;
}

// Base class of a clock that package code offers the engine as a time source.
#include "durv_base_clock.h"

#include "durv_kernel_forwarders.h"

DURVBaseClock::DURVBaseClock(char const* clockName) : name(clockName) {
    // The engine writes the clock's id into clockId during this call.
    DURVPrivate::RegisterClock(this, &clockId);
}

DURVBaseClock::~DURVBaseClock() {
    DURVPrivate::UnregisterClock(this);
}

void DURVBaseClock::Register() {
    DURVPrivate::RegisterClock(this, &clockId);
}

void DURVBaseClock::Unregister() {
    DURVPrivate::UnregisterClock(this);
}

bool DURVBaseClock::IsSynchronizable() {
    return false;
}

bool DURVBaseClock::IsReplayable() {
    return false;
}

void DURVBaseClock::RenameClock(char const* newName) {
    // Unregister and Register are virtual, so a derived clock's overrides run on renaming too.
    Unregister();
    name = newName;
    Register();
}

int DURVBaseClock::GetAbsoluteTimeSpeed() {
    return DURVPrivate::GetAbsoluteTimeSpeed();
}

void DURVBaseClock::SetAbsoluteTimeSpeed(int speed) {
    // clockId, the id the engine gave at registration, names the clock whose speed changes.
    DURVPrivate::SetAbsoluteTimeSpeed(speed, clockId);
}

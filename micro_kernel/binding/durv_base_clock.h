// Base class of a clock that package code offers the engine as a time source.
#pragma once

#include "durv_string.h"

// A clock that the engine can use as a time source. It is registered with the engine from
// construction to destruction (the engine writes its one-byte id while registering it) and the
// engine calls its four abstract operations. The order of the virtual operations is a contract
// with the engine's compiled code. Reentrant.
class DURVBaseClock {
public:
    // Copies the name (null: empty) and registers the clock with the engine.
    explicit DURVBaseClock(char const* name);
    DURVBaseClock(DURVBaseClock const&) = delete;
    DURVBaseClock& operator=(DURVBaseClock const&) = delete;

    virtual void Register();
    virtual void Unregister();
    virtual bool IsSynchronizable();
    virtual bool IsReplayable();
    // Operations only the engine calls: the clock's time in microseconds, setting it, and
    // starting and stopping the clock.
    virtual long ClockCurrentTime() = 0;
    virtual void ClockSetCurrentTime(long time) = 0;
    virtual void ClockStart() = 0;
    virtual void ClockStop() = 0;
    // Unregisters the clock from the engine (directly, not through Unregister()).
    virtual ~DURVBaseClock();

    unsigned char GetClockID() const { return clockId; }
    char const* GetClockName() const { return name.data; }
    // Unregister(), new name (null: empty), Register(): the engine sees the clock under its
    // new name and may give it a new id.
    void RenameClock(char const* newName);
    // The engine's own speed in per mille, not a speed of this clock.
    int GetAbsoluteTimeSpeed();
    // Sets the speed (per mille) of this clock in the engine.
    void SetAbsoluteTimeSpeed(int speed);

private:
    unsigned char clockId = 0;
    DURVStackedString<40> name;
};

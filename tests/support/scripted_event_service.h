// A host whose event service answers every wait with a result the test chooses and counts calls.
#pragma once

#include "host_kernel.h"

// Stands in for the engine's event service where a test needs results no real wait gives, or
// needs to see which trigger calls reach the engine. Installed for its lifetime; reentrant.
class ScriptedEventHost : public HostKernel {
public:
    class Service final : public EngineEventService {
    public:
        void ReservedSlot0() override {}
        void ReservedSlot1() override {}
        void SetTrigger(DURVEvent*, long) override { ++setTriggers; }
        void ResetTrigger(DURVEvent*) override { ++resetTriggers; }
        void ReservedSlot4() override {}
        int Wait(int n, DURVEvent**, long) override {
            lastCount = n;
            return result;
        }

        int result = 0;
        int lastCount = 0;
        int setTriggers = 0;
        int resetTriggers = 0;
    };

    ScriptedEventHost() : HostKernel(HostClock::Mode::Manual) {
        SetEcho(false);
        Install();
    }
    EngineEventService* GetEventService() override { return &service; }

    Service service;
};

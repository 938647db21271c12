// The engine's thread object, as a module sees the threads the engine runs for it.
#pragma once

// A thread of a module, created and owned by the engine, which lists it in the module's thread
// list. The package calls only the four named operations, which the engine's objects override;
// the package's own forms return 0 or do nothing. The slot order is a contract with the engine:
// the first slot is never called, and the destructor comes after the named operations.
// Thread-safe: the package calls them under the module's ioLock from whichever thread reads or
// sets its performance, processor or priority properties, as the engine's thread runs on.
class DURVThread {
public:
    virtual void ReservedSlot0();
    virtual int GetContextSwitches();
    virtual int GetCPULoad();
    virtual void SetProcessor(int processor);
    virtual void SetPriority(int priority);
    virtual ~DURVThread() = default;
};

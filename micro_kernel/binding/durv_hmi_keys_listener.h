// Base class of a listener for the keys pressed in the engine's user interface.
#pragma once

// Receives the keys pressed in the engine's user interface. The order of the virtual
// operations (destructor, then the key handler) is a contract with the engine. Register and
// Unregister are thread-safe, as the engine's operations they forward to; KeysChanged runs on a
// thread of the engine's, so a listener guards what it shares with its other threads.
class DURVHMIKeysListener {
public:
    // Registers the listener with the engine when registerNow is true.
    explicit DURVHMIKeysListener(bool registerNow);
    DURVHMIKeysListener(DURVHMIKeysListener const&) = delete;
    DURVHMIKeysListener& operator=(DURVHMIKeysListener const&) = delete;
    // Always unregisters the listener; unregistering one that is not registered is the
    // engine's business.
    virtual ~DURVHMIKeysListener();
    // Called by the engine with the state of the keys.
    virtual void KeysChanged(int keysState) = 0;

    void Register();
    void Unregister();
};

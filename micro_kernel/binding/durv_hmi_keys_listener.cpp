// Base class of a listener for the keys pressed in the engine's user interface.
#include "durv_hmi_keys_listener.h"

#include "durv_kernel_interface.h"

DURVHMIKeysListener::DURVHMIKeysListener(bool registerNow) {
    if (registerNow)
        Register();
}

DURVHMIKeysListener::~DURVHMIKeysListener() {
    Unregister();
}

void DURVHMIKeysListener::Register() {
    DURVPrivate::kernel->RegisterHMIKeysListener(this);
}

void DURVHMIKeysListener::Unregister() {
    DURVPrivate::kernel->UnregisterHMIKeysListener(this);
}

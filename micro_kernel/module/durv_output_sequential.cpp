// The sequential components downstream of an output, run in the writer's thread.
#include "durv_output_sequential.h"

#include "durv_deferred_passes.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_locked_places.h"
#include "durv_module.h"
#include "durv_output.h"

void DURVPrivate::CallSequentialComponents(DURVOutputImplementation& output) {
    // The Dynamic passes that the Cores' Sets ask for wait until outputMutex and the readers'
    // lifeLocks are given back: a pass takes the engine's symbol-table lock and componentLock,
    // which come before them.
    DeferredPasses passes;
    {
        DURVMutexGuard guard(output.outputMutex);
        // What would wait for the engine's symbol-table lock or for a change of the diagram is
        // refused in the Cores (and the deaths they end in): the engine holds its lock while it
        // attaches and detaches inputs, which takes outputMutex.
        DURVPrivate::LockedPlaceScope place(DURVPrivate::LockedPlace::SequentialCore);
        for (DURVListItem<DURVInput*>* item = output.connectedInputs.First(); item;
             item = item->Next()) {
            auto* input = static_cast<DURVInputImplementation*>(item->value);
            DURVModule* module = input->ownerModule;
            if (!module || module->threaded.load()) {
                continue;
            }
            const int before = module->GetState();
            module->SequentialCore(input);
            const int after = module->GetState();
            if (after != before) {
                kernel->SignalComponentState(module->NameText(), after);
            }
        }
    }
    passes.Finish();
}

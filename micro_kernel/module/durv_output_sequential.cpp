// The sequential components downstream of an output, run in the writer's thread.
#include "durv_output_sequential.h"

#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_module.h"
#include "durv_output.h"

void DURVPrivate::CallSequentialComponents(DURVOutputImplementation& output) {
    // The guard keeps outputMutex for the whole walk, so connectedInputs stays fixed while it is
    // iterated, and a throwing cycle releases it on unwinding.
    DURVMutexGuard guard(output.outputMutex);
    for (DURVListItem<DURVInput*>* item = output.connectedInputs.First(); item;
         item = item->Next()) {
        auto* input = static_cast<DURVInputImplementation*>(item->value);
        DURVModule* module = input->ownerModule;
        // A threaded module runs its cycle on its own thread, so only unthreaded owners are driven
        // here.
        if (module->threaded.load()) {
            continue;
        }
        // The state is read before and after the cycle so the kernel is told only of a change, not
        // of every cycle.
        const int before = module->GetState();
        module->SequentialCore(input);
        const int after = module->GetState();
        if (after != before) {
            kernel->SignalComponentState(module->NameText(), after);
        }
    }
}

// The output's downstream sequential components, run in the writer's thread. Kept apart so that
// the output's other operations need nothing of the owner modules.
#include "durv_input.h"
#include "durv_io_owner.h"
#include "durv_kernel_interface.h"
#include "durv_output.h"

void DURVOutputImplementation::CallSequentialComponents() {
    DURVMutexGuard guard(outputMutex);
    for (DURVListItem<DURVInput*>* item = connectedInputs.First(); item; item = item->Next()) {
        auto* input = static_cast<DURVInputImplementation*>(item->value);
        DURVModule* module = input->ownerModule;
        if (!module || DURVPrivate::OwnerThreaded(*module)) {
            continue;
        }
        const int before = DURVPrivate::OwnerState(*module);
        DURVPrivate::OwnerSequentialCore(*module, *input);
        const int after = DURVPrivate::OwnerState(*module);
        if (after != before) {
            DURVPrivate::kernel->SignalComponentState(DURVPrivate::OwnerName(*module).data, after);
        }
    }
}

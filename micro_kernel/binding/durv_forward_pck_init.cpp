// Hands the engine binding on to another package library opened at run time.
#include "durv_forward_pck_init.h"

#include "durv_dynamic_loader.h"
#include "durv_kernel_interface.h"
#include "durv_pck_interface.h"
#include "durv_report.h"

// *result keeps its preset only when DURVPckInit is never reached. Once the call runs, its value
// is stored whether it succeeded or not, so a caller can tell a missing library or entry point
// from a refused bind.
bool DURV::ForwardPckInitToLibrary(DURVDynamicLoader const& loader, int* result) {
    if (result)
        *result = 0x7fffffff;
    if (!loader.IsOpen()) {
        DURV::ReportError("DURV::ForwardPckInitToLibrary: Dynamic library is not loaded", 0);
        return false;
    }
    auto init = loader.LoadSymbolAs<DURVPckInitFunction>("DURVPckInit");
    if (!init) {
        DURV::ReportError(
            "DURV::ForwardPckInitToLibrary: Failed to load 'DURVPckInit' from the dynamic library",
            0);
        return false;
    }
    // The other library gets the same kernel pointer this package holds, so both reach one engine.
    int const value = init(DURVPrivate::kernel, DURVPckInterfaceNumber);
    if (result)
        *result = value;
    if (value == 0) {
        DURV::ReportError("DURV::ForwardPckInitToLibrary: DURVPckInit call failed", 0);
        return false;
    }
    return true;
}

// The stand-in engine's kernel interface: every slot reports that it is not served and returns
// false, zero or null, until HostKernel overrides it.
#include <cstdio>

#include "durv_severity.h"
#include "host_kernel.h"

namespace {

// The value an unserved slot returns: false, zero, null or an empty record.
template <typename Result> Result Nothing() {
    return Result();
}

} // namespace

#define DURV_KERNEL_SLOT(slot, name, result, parameters)                                           \
    result HostUnservedKernel::name parameters {                                                   \
        Unserved(#name, slot);                                                                     \
        return Nothing<result>();                                                                  \
    }
#define DURV_KERNEL_RESERVED(slot)                                                                 \
    void HostUnservedKernel::ReservedSlot##slot() {                                                \
        Unserved("reserved slot", slot);                                                           \
    }
#include "durv_kernel_slots.def"

void HostUnservedKernel::Unserved(char const* operation, int slot) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (slot %d) is not supported by this host", operation, slot);
    Report(text, DURVSeverity::Error, 0, false);
}

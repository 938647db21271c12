// What differs between the decoder's CPU and GPU packages: the model name and the implementation
// choices; the CPU package also answers for the CUDA path it does not have. Compiled with
// DURV_CSI2IPL_GPU 1 for the GPU package, whose CUDA path is durv_csi2ipl_gpu.cpp.
#include "durv_csi2ipl.h"

#if DURV_CSI2IPL_GPU

char const* const DURVcsi2ipl::ModelName = "csi2ipl_gpu";
char const* const DURVcsi2ipl::ImplementationList = "CPU|CPU_LEGACY|GPU";

#else

char const* const DURVcsi2ipl::ModelName = "csi2ipl_cpu";
char const* const DURVcsi2ipl::ImplementationList = "CPU|CPU_LEGACY";

DURVcsi2ipl::Outcome DURVcsi2ipl::RunGpuPipeline(bool, uint8_t*) {
    ReportText("GPU decoding is not part of this package, frame dropped");
    return Outcome::Discard;
}

void DURVcsi2ipl::ReleaseDeviceInput() {}

#endif

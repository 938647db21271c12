// A processor feature the CPU pipelines' dispatch must not pick, named by the environment
// variable DURV_HALIDE_DENY ("avx512" or "avx2"), so that the fallback targets run on a processor
// that has the features. The dispatch settles on its first call, hence the process-wide setting.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <HalideRuntime.h>

// Times the dispatch offered a target with the denied feature (and was refused it).
inline std::atomic<int>& DeniedHalideTargetCalls() {
    static std::atomic<int> calls{0};
    return calls;
}

// Installs the denial named by DURV_HALIDE_DENY before any pipeline runs; false, and nothing
// installed, when the variable is not set. Not thread-safe: call it once, at start-up.
inline bool DenyHalideFeatureFromEnvironment() {
    static int deniedFeature = -1;
    const char* deny = std::getenv("DURV_HALIDE_DENY");
    if (deny == nullptr) {
        return false;
    }
    deniedFeature =
        std::string(deny) == "avx512" ? halide_target_feature_avx512 : halide_target_feature_avx2;
    halide_set_custom_can_use_target_features([](int count, const uint64_t* features) {
        if (deniedFeature / 64 < count &&
            (features[deniedFeature / 64] >> (deniedFeature % 64) & 1) != 0) {
            ++DeniedHalideTargetCalls();
            return 0;
        }
        return halide_default_can_use_target_features(count, features);
    });
    return true;
}

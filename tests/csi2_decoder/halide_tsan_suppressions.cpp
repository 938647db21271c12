// ThreadSanitizer's view of the Halide run time linked into a test: its thread pool locks are
// built from atomics that the sanitizer does not see (the run time is not instrumented), so
// the pthread mutexes it parks on look unsynchronised. Only reports inside that lock code are
// suppressed; the pixels the workers write are never reported either way.
#if defined(__SANITIZE_THREAD__)
// Read by the sanitizer's run time at start-up.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions();

const char* __tsan_default_suppressions() {
    return "race:Halide::Runtime::Internal::Synchronization::\n";
}
#endif

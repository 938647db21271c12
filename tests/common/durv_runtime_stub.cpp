// Stand-in for the engine's run-time library: defines its marker symbol unless built without.
#define DURV_STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef DURV_STUB_WITHOUT_INIT
DURV_STUB_EXPORT void durv_init();
DURV_STUB_EXPORT void durv_init() {}
#else
DURV_STUB_EXPORT void durv_other();
DURV_STUB_EXPORT void durv_other() {}
#endif

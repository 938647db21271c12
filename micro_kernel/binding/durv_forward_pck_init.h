// Hands the engine binding on to another package library opened at run time.
#pragma once

class DURVDynamicLoader;

namespace DURV {
// Calls the library's DURVPckInit with this package's kernel and the interface number 0x80538.
// *result (when given) gets 0x7fffffff, then the call's result. False, with an error report at
// level 0, when no library is open, the entry point is missing or the call returns 0. Never
// throws. Reentrant, as the loader it is given.
bool ForwardPckInitToLibrary(DURVDynamicLoader const& loader, int* result);
} // namespace DURV

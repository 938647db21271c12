// Where things are installed: the file holding a code address, the running executable and the
// root folder of the host engine's run-time installation.
#pragma once

#include "durv_file.h"
#include "durv_string.h"

// None of these functions reports or throws: every failure gives an empty result. They are
// thread-safe.
namespace DURV {

// The shared object or executable that contains address (UTF-8 path as the loader knows it);
// an empty DURVFile for null or for an address outside every loaded object.
DURVFile GetSymbolFilePath(void* address);
// The absolute UTF-8 path of the running executable, whatever its length; empty on failure.
DURVStackedString<40> GetCurrentBinaryPath();
// The folder above the one that holds the engine's run-time library (found by the loader's
// search under "libdurvak.so", then "libdurvak.so.4", and recognised by its symbol
// "durv_init"), compacted and with an empty name; an empty DURVFile when the library or its
// symbol is missing. Nothing in the library is called.
DURVFile GetRuntimeRootDirectory();

} // namespace DURV

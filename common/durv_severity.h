// Severity of a report to the engine.
#pragma once

#include <cstdint>

// How grave a report is. The values are fixed: they cross the kernel interface as ints.
enum DURVSeverity : int32_t { Information = 0, Warning = 1, Error = 2 };

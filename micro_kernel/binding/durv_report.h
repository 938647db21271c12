// Reports to the engine and the SDK's fatal-error function.
#pragma once

#include "durv_severity.h"

namespace DURVPrivate {
// Sends a report to the engine: severity is a DURVSeverity; the level is handed on unchanged;
// internal marks the SDK's own error reports. Thread-safe; never throws.
void Report(char const* text, int severity, int level, bool internal);
// Reports the text as an internal error (DURVSeverity::Error) at the given level, then throws int
// -5 (ModuleError). Never returns.
[[noreturn]] void KernelError(char const* text, int level);
} // namespace DURVPrivate

namespace DURV {
// A report of component code (internal false). None of these throws: a caller that must stop
// throws on its own. Thread-safe, as DURVPrivate::Report; so is KernelError.
void Report(char const* text, int severity, int level);
void ReportInfo(char const* text, int level);
void ReportWarning(char const* text, int level);
void ReportError(char const* text, int level);
} // namespace DURV

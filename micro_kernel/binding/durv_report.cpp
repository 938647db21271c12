// Reports to the engine and the SDK's fatal-error function.
#include "durv_report.h"

#include "durv_kernel_interface.h"
#include "durv_wait_results.h"

void DURVPrivate::Report(char const* text, int severity, int level, bool internal) {
    DURVPrivate::kernel->Report(text, severity, level, internal);
}

// Reports the text as an internal error first, then throws ModuleError, so the caller never
// regains control after the report.
void DURVPrivate::KernelError(char const* text, int level) {
    DURVPrivate::Report(text, DURVSeverity::Error, level, true);
    throw ModuleError;
}

// Takes the same path as the internal Report but always passes internal as false; ReportInfo,
// ReportWarning and ReportError only fix the severity.
void DURV::Report(char const* text, int severity, int level) {
    DURVPrivate::Report(text, severity, level, false);
}

void DURV::ReportInfo(char const* text, int level) {
    DURV::Report(text, DURVSeverity::Information, level);
}

void DURV::ReportWarning(char const* text, int level) {
    DURV::Report(text, DURVSeverity::Warning, level);
}

void DURV::ReportError(char const* text, int level) {
    DURV::Report(text, DURVSeverity::Error, level);
}

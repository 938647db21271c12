// The package's hook into the Halide run time: pipeline errors go to the package's reports.
#include <cstdio>
#include <string>

#include <HalideRuntime.h>

#include "durv.h"

namespace {

// Report level of the run time's messages, the level of the decoder's own refusals.
constexpr int kHalideReportLevel = 0;

// Takes the place of the run time's default handler, which prints the message and aborts the
// process: a refused buffer must not take the engine down. The pipeline then returns its error
// code to the caller. Called from any thread that runs a pipeline.
void ReportHalideError(void* /*userContext*/, const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // A pipeline called before the engine bound the package still gets its message out.
    if (DURVPrivate::kernel == nullptr) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    DURV::ReportError(text.c_str(), kHalideReportLevel);
}

// Installs the handler when the package is loaded, before any exported pipeline can be called.
// It only stores a function pointer in the run time and calls nothing of the engine.
[[maybe_unused]] const halide_error_handler_t previousHandler =
    halide_set_error_handler(&ReportHalideError);

} // namespace

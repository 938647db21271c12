// Reports to the engine (severity, level, internal flag, the fatal-error throw), message boxes.
#include <cstdlib>
#include <gtest/gtest.h>

#include "durv_message_box.h"
#include "durv_report.h"
#include "durv_thrown_by.h"
#include "host_kernel.h"

namespace {

// The host records reports in call order and the table below is matched to them by index, so calls
// and rows must stay in the same order. ReportInfo, ReportWarning and ReportError fix the severity
// at 0, 1 and 2 and take only the level. Only the DURVPrivate call sets the internal flag.
TEST(DURVReport, SendsSeverityLevelAndInternalFlag) {
    HostKernel host;
    host.SetEcho(false);
    host.Install();
    DURV::Report("plain", 1, 2);
    DURV::ReportInfo("info", 0);
    DURV::ReportWarning("warning", 1);
    DURV::ReportError("error", 0);
    DURVPrivate::Report("own", 2, 1, true);
    struct Expected {
        char const* text;
        int severity;
        int level;
        bool internal;
    };
    Expected const expected[] = {
        {"plain", 1, 2, false}, {"info", 0, 0, false}, {"warning", 1, 1, false},
        {"error", 2, 0, false}, {"own", 2, 1, true},
    };
    auto reports = host.Reports();
    // ASSERT rather than EXPECT, so the loop never reads past the end of expected.
    ASSERT_EQ(reports.size(), std::size(expected));
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(reports[i].text, expected[i].text);
        EXPECT_EQ(reports[i].severity, expected[i].severity);
        EXPECT_EQ(reports[i].level, expected[i].level);
        EXPECT_EQ(reports[i].internal, expected[i].internal);
    }
}

TEST(DURVReport, KernelErrorReportsInternallyThenThrowsModuleError) {
    HostKernel host;
    host.SetEcho(false);
    host.Install();
    // The report must be recorded before the throw, because the checks below read it after
    // ThrownBy has caught the -5.
    EXPECT_EQ(ThrownBy([&] { DURVPrivate::KernelError("fatal", 1); }), -5);
    auto reports = host.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "fatal");
    EXPECT_EQ(reports[0].severity, 2);
    EXPECT_EQ(reports[0].level, 1);
    EXPECT_TRUE(reports[0].internal);
}

TEST(DURVMessageBox, ShowsTheTextUnderTheEngineTitles) {
    // With SILENT set, each box is expected as one stderr line. Severity 2 gives the Error prefix,
    // and the private call with its true flag is titled Durvak Engine instead of Durvak.
    setenv("SILENT", "1", 1);
    testing::internal::CaptureStderr();
    DURV::MessageBox("t", 2, 0);
    DURVPrivate::MessageBox("u", 2, 1, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Durvak: t\nError: Durvak Engine: u\n");
}

} // namespace

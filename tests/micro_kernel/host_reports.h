// Test fixture: a silent stand-in kernel installed for the test, with its report texts at hand.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host_kernel.h"

class HostReportsTest : public ::testing::Test {
protected:
    HostReportsTest() {
        host.SetEcho(false);
        host.Install();
    }

    // Texts reported since the last call, oldest first.
    std::vector<std::string> TakeReports() {
        std::vector<std::string> texts;
        for (HostKernel::ReportEntry const& entry : host.Reports()) {
            texts.push_back(entry.text);
        }
        host.ClearReports();
        return texts;
    }

    HostKernel host;
};

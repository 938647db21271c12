// Test fixture: a silent stand-in kernel with definitions to build modules and their elements.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_action.h"
#include "durv_input.h"
#include "durv_module.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_thrown_by.h"
#include "host_reports.h"

inline DURVInputDefinition InputDefinition(char const* name, int readerType = FifoReader,
                                           int subsampling = 1) {
    return DURVInputDefinition{name, nullptr, nullptr, readerType, subsampling};
}

// An output of 32-bit integers.
inline DURVOutputDefinition OutputDefinition(char const* name, int bufferSize = 4, int fifoSize = 4,
                                             int outputSubsampling = 1) {
    return DURVOutputDefinition{
        name, 0, DURVTypeInfo(DURVType::Integer32), bufferSize, fifoSize, outputSubsampling, 0};
}

// A property definition owning its default value.
inline DURVPropertyDefinition PropertyDefinition(char const* name, DURVPropertyValue* value,
                                                 bool changeableWhileRunning = true,
                                                 bool readOnly = false, int subType = 0) {
    return DURVPropertyDefinition{name,
                                  value,
                                  nullptr,
                                  0,
                                  static_cast<uint8_t>(changeableWhileRunning ? 1 : 0),
                                  static_cast<uint8_t>(readOnly ? 1 : 0),
                                  0,
                                  subType};
}

class ModuleTest : public HostReportsTest {
protected:
    // Reports since the last call with severity, level and internal flag.
    std::vector<HostKernel::ReportEntry> TakeEntries() {
        std::vector<HostKernel::ReportEntry> entries = host.Reports();
        host.ClearReports();
        return entries;
    }

    // The text of the one report since the last call, its severity (2) and level checked;
    // "reports: <count>" when there was not exactly one.
    std::string OneError(int level) {
        std::vector<HostKernel::ReportEntry> reports = TakeEntries();
        if (reports.size() != 1)
            return "reports: " + std::to_string(reports.size());
        EXPECT_EQ(reports[0].severity, 2);
        EXPECT_EQ(reports[0].level, level);
        return reports[0].text;
    }

    static std::vector<std::string> ShortNames(DURVModule& module) {
        std::vector<std::string> names;
        for (DURVProperty* property : module.properties)
            names.push_back(property->ShortName().data);
        return names;
    }
};

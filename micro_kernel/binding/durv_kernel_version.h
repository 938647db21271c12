// The kernel version record: what SDK build a package carries.
#pragma once

#include "durv_string.h"

// Constants and texts made at load time and never changed: thread-safe to read.
namespace DURV {
// Major version (4) in bits 16 and up, minor (10) in bits 8-15, build (4) in bits 0-7.
constexpr int KernelBuild = 0x40a04;

extern DURVStackedString<40> KernelVersion;      // "4.10"
extern DURVStackedString<40> DurvakMinorVersion; // "4"
extern DURVStackedString<40> DiagramVersion;     // "4.8.0"
extern DURVStackedString<40> ProductName;        // "Durvak"
extern DURVStackedString<40> CopyrightNotice;
extern DURVStackedString<40> TrademarkNotice;
extern DURVStackedString<40> OperatingSystem; // "ubuntu2004"
} // namespace DURV

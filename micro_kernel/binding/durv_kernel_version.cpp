// The kernel version record: what SDK build a package carries.
#include "durv_kernel_version.h"

DURVStackedString<40> DURV::KernelVersion("4.10");
DURVStackedString<40> DURV::DurvakMinorVersion("4");
DURVStackedString<40> DURV::DiagramVersion("4.8.0");
DURVStackedString<40> DURV::ProductName("Durvak");
DURVStackedString<40>
    DURV::CopyrightNotice("Copyright the package's publisher. All rights reserved.");
DURVStackedString<40> DURV::TrademarkNotice("Durvak is a trademark of its owner.");
DURVStackedString<40> DURV::OperatingSystem("ubuntu2004");

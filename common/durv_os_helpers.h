// Chief header of the runtime library's operating-system services.
#pragma once

#include "durv_regexp.h"

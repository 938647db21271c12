// Chief header of the runtime library's operating-system services.
#pragma once

#include "durv_event_basic.h"
#include "durv_mutex.h"
#include "durv_thread.h"

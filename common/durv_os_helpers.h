// Chief header of the runtime library's operating-system services.
#pragma once

#include "durv_absolute_time.h"
#include "durv_dynamic_loader.h"
#include "durv_event_basic.h"
#include "durv_file.h"
#include "durv_file_io.h"
#include "durv_file_lock.h"
#include "durv_folder.h"
#include "durv_iconv.h"
#include "durv_mutex.h"
#include "durv_pipe.h"
#include "durv_process.h"
#include "durv_regexp.h"
#include "durv_runtime_location.h"
#include "durv_thread.h"

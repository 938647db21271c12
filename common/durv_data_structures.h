// Chief header of the runtime library's data structures: strings, containers, C-library wrappers.
#pragma once

#include "durv_array.h"
#include "durv_hash_table.h"
#include "durv_libc.h"
#include "durv_list.h"
#include "durv_pair.h"
#include "durv_streamed_string.h"
#include "durv_string.h"
#include "durv_string_hash.h"

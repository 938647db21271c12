// Chief header of the component SDK, the one header a component includes: the component and
// module classes with their inputs, outputs, properties and actions, the element types and type
// filters, and the engine binding's services (the kernel interface and its forwarders, reports
// and message boxes, engine and diagram properties, the model registry, clocks and keys
// listeners, engine events, conditions, timestamp waits and the stopwatch).
// Each class and function says which threads may call it: thread-safe, reentrant or engine
// thread only, as durv_thread_annotations.h defines the three.
#pragma once

#include "durv_base_clock.h"
#include "durv_component.h"
#include "durv_condition.h"
#include "durv_engine_properties.h"
#include "durv_engine_records.h"
#include "durv_event.h"
#include "durv_forward_pck_init.h"
#include "durv_hmi_keys_listener.h"
#include "durv_kernel_forwarders.h"
#include "durv_kernel_interface.h"
#include "durv_kernel_version.h"
#include "durv_message_box.h"
#include "durv_module_registry.h"
#include "durv_report.h"
#include "durv_timer.h"
#include "durv_timestamp_wait.h"
#include "durv_type_filter.h"

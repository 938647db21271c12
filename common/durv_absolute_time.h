// Calendar time: the DURVAbsoluteTime record, its conversions to and from timestamps, the system
// clock and the text forms of timestamps and calendar times.
#pragma once

#include <cstdint>

#include "durv_string.h"

// A calendar time: full year (e.g. 2024), month 1-12, day 1-31, hour 0-23, minute, second,
// millisecond 0-999 and microsecond 0-999. Whether it is UTC or local time depends on the
// function that filled it.
struct DURVAbsoluteTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t microsecond;
};

static_assert(sizeof(DURVAbsoluteTime) == 32, "calendar record layout changed");

// Timestamps are microseconds since 1970-01-01 00:00:00 UTC. All functions are thread-safe; the
// local-time forms follow the process's time zone (TZ). None of them reports or throws.
namespace DURV {

// Breaks a timestamp down in UTC. Below a whole second, millisecond and microsecond keep the
// sign of the timestamp. time is left unchanged when the date cannot be represented.
void Timestamp2AbsoluteTimeUTC(long timestamp, DURVAbsoluteTime* time);
// The timestamp of a UTC calendar time (fields out of range are normalised); -1 when it cannot
// be represented.
long AbsoluteTimeUTC2Timestamp(const DURVAbsoluteTime* time);
// The timestamp of a local calendar time; -1 when it cannot be represented.
long AbsoluteTime2Integer(DURVAbsoluteTime& time);
// Breaks a timestamp down in local time; time is left unchanged when that fails.
void Integer2AbsoluteTime(long value, DURVAbsoluteTime& time);

// The current time of day, in UTC or in local time (GetAbsoluteTime is the local form).
void GetAbsoluteTimeUTC(DURVAbsoluteTime* time);
void GetAbsoluteTimeLocal(DURVAbsoluteTime* time);
void GetAbsoluteTime(DURVAbsoluteTime* time);

// Convert between UTC and local calendar times, carrying millisecond and microsecond over
// unchanged. False, with nothing written, for a null pointer or a time that cannot be
// converted.
bool AbsoluteTimeUTCToAbsoluteTimeLocal(const DURVAbsoluteTime* utc, DURVAbsoluteTime* local);
bool AbsoluteTimeLocalToAbsoluteTimeUTC(const DURVAbsoluteTime* local, DURVAbsoluteTime* utc);

// Sets the system clock to a UTC calendar time; false when the time cannot be converted or the
// process may not set the clock.
bool SetSystemTime(const DURVAbsoluteTime* utc);
// The local time zone's current offset from UTC in minutes, east positive. Always true.
bool GetLocalTimeZoneDelay(int& minutes);
// 0: this platform is little-endian.
int GetRuntimeEndianness();

// A timestamp as [-][H:]MM:SS.uuuuuu; the hours and their colon are left out when 0.
DURVStackedString<40> Timestamp2String(long timestamp);
// Reads [-]a[:b[:c]][.fraction] (seconds; minutes and seconds; or hours, minutes and seconds,
// with up to six fraction digits) into microseconds. A null or empty text gives -1 with end at
// text; values beyond the long range saturate. end, when given, receives the first character
// not read.
long TimestampFromString(const char* text, char** end = nullptr);
// A calendar time as YYYY/MM/DD hh:mm:ss.mmmuuu, each field as the last digits of its value.
DURVStackedString<40> AbsoluteTime2String(DURVAbsoluteTime time);
// Reads "hh:mm:ss.mmm (DD/MM/YYYY)" into time with microsecond 0; false, time unchanged, when
// one of the seven numbers is missing or does not fit an int.
bool GetAbsoluteTimeFromString(DURVStackedString<40>& text, DURVAbsoluteTime& time);

} // namespace DURV

// Calendar time: conversions over the platform's calendar functions and the text forms.
#include "durv_absolute_time.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "durv_time_arithmetic.h"

using DURVPrivate::MicrosecondsPerSecond;

namespace {

// The seconds of a timestamp (truncated toward zero) and the rest as millisecond and
// microsecond, both carrying the timestamp's sign.
struct SplitTimestamp {
    explicit SplitTimestamp(long timestamp)
        : seconds(timestamp / MicrosecondsPerSecond),
          millisecond(static_cast<int32_t>(timestamp % MicrosecondsPerSecond / 1000)),
          microsecond(static_cast<int32_t>(timestamp % 1000)) {}

    time_t seconds;
    int32_t millisecond;
    int32_t microsecond;
};

// Fills the date and time fields of time from a broken-down platform time; false when the year
// does not fit the record.
bool FromTm(const tm& broken, DURVAbsoluteTime& time) {
    if (broken.tm_year > INT_MAX - 1900)
        return false;
    time.year = broken.tm_year + 1900;
    time.month = broken.tm_mon + 1;
    time.day = broken.tm_mday;
    time.hour = broken.tm_hour;
    time.minute = broken.tm_min;
    time.second = broken.tm_sec;
    return true;
}

// Breaks seconds down in UTC or local time into the date and time fields of time; time is left
// unchanged on failure.
bool BreakDown(time_t seconds, bool utc, DURVAbsoluteTime& time) {
    tm broken{};
    if (!(utc ? gmtime_r(&seconds, &broken) : localtime_r(&seconds, &broken)))
        return false;
    DURVAbsoluteTime result = time;
    if (!FromTm(broken, result))
        return false;
    time = result;
    return true;
}

// The seconds since the epoch of the calendar fields, read as UTC or local time; false when
// they cannot be represented. A week day of -1 survives only a failed conversion, which tells
// a failure from the valid result -1 (one second before the epoch).
bool ToSeconds(const DURVAbsoluteTime& time, bool utc, time_t& seconds) {
    tm broken{};
    if (time.year < INT_MIN + 1900 || time.month == INT_MIN)
        return false;
    broken.tm_year = time.year - 1900;
    broken.tm_mon = time.month - 1;
    broken.tm_mday = time.day;
    broken.tm_hour = time.hour;
    broken.tm_min = time.minute;
    broken.tm_sec = time.second;
    broken.tm_isdst = -1;
    broken.tm_wday = -1;
    seconds = utc ? timegm(&broken) : mktime(&broken);
    return !(seconds == -1 && broken.tm_wday == -1);
}

// seconds x 1000000 + millisecond x 1000 + microsecond, without overflow.
__int128 TotalMicroseconds(time_t seconds, const DURVAbsoluteTime& time) {
    return static_cast<__int128>(seconds) * MicrosecondsPerSecond +
           static_cast<__int128>(time.millisecond) * 1000 + time.microsecond;
}

// A timestamp of the calendar fields; -1 when they cannot be represented.
long ToTimestamp(const DURVAbsoluteTime& time, bool utc) {
    time_t seconds = 0;
    if (!ToSeconds(time, utc, seconds))
        return -1;
    const __int128 total = TotalMicroseconds(seconds, time);
    if (total > LONG_MAX || total < LONG_MIN)
        return -1;
    return static_cast<long>(total);
}

void FromTimestamp(long timestamp, bool utc, DURVAbsoluteTime& time) {
    const SplitTimestamp split(timestamp);
    if (!BreakDown(split.seconds, utc, time))
        return;
    time.millisecond = split.millisecond;
    time.microsecond = split.microsecond;
}

void CurrentTime(bool utc, DURVAbsoluteTime* time) {
    timeval now{};
    if (!time || gettimeofday(&now, nullptr) != 0 || !BreakDown(now.tv_sec, utc, *time))
        return;
    time->millisecond = static_cast<int32_t>(now.tv_usec / 1000);
    time->microsecond = static_cast<int32_t>(now.tv_usec % 1000);
}

// Consumes the decimal digits at text; their value saturates far above any time field.
unsigned __int128 ReadDigits(const char*& text) {
    constexpr unsigned __int128 kCap = static_cast<unsigned __int128>(1) << 80;
    unsigned __int128 value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        value = value >= kCap ? kCap : value * 10 + static_cast<unsigned>(*text - '0');
    return value;
}

// One "%d" of the calendar text: white space, then a decimal int; false when there is none or
// it does not fit an int.
bool ReadInt(const char*& text, int32_t& value) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int32_t>(number);
    text = end;
    return true;
}

bool Expect(const char*& text, char c) {
    if (*text != c)
        return false;
    ++text;
    return true;
}

// The last digits of a field's magnitude, as many as fit modulus.
unsigned LastDigits(int32_t value, unsigned modulus) {
    const unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    return magnitude % modulus;
}

} // namespace

namespace DURV {

void Timestamp2AbsoluteTimeUTC(long timestamp, DURVAbsoluteTime* time) {
    if (time)
        FromTimestamp(timestamp, true, *time);
}

long AbsoluteTimeUTC2Timestamp(const DURVAbsoluteTime* time) {
    return time ? ToTimestamp(*time, true) : -1;
}

long AbsoluteTime2Integer(DURVAbsoluteTime& time) {
    return ToTimestamp(time, false);
}

void Integer2AbsoluteTime(long value, DURVAbsoluteTime& time) {
    FromTimestamp(value, false, time);
}

void GetAbsoluteTimeUTC(DURVAbsoluteTime* time) {
    CurrentTime(true, time);
}

void GetAbsoluteTimeLocal(DURVAbsoluteTime* time) {
    CurrentTime(false, time);
}

void GetAbsoluteTime(DURVAbsoluteTime* time) {
    CurrentTime(false, time);
}

bool AbsoluteTimeUTCToAbsoluteTimeLocal(const DURVAbsoluteTime* utc, DURVAbsoluteTime* local) {
    if (!utc || !local)
        return false;
    const DURVAbsoluteTime source = *utc;
    time_t seconds = 0;
    if (!ToSeconds(source, true, seconds))
        return false;
    // A millisecond of 1000 or more carries into the seconds.
    const __int128 carried = TotalMicroseconds(seconds, source) / MicrosecondsPerSecond;
    if (!BreakDown(static_cast<time_t>(carried), false, *local))
        return false;
    local->millisecond = source.millisecond;
    local->microsecond = source.microsecond;
    return true;
}

bool AbsoluteTimeLocalToAbsoluteTimeUTC(const DURVAbsoluteTime* local, DURVAbsoluteTime* utc) {
    if (!local || !utc)
        return false;
    const DURVAbsoluteTime source = *local;
    time_t seconds = 0;
    if (!ToSeconds(source, false, seconds) || !BreakDown(seconds, true, *utc))
        return false;
    utc->millisecond = source.millisecond;
    utc->microsecond = source.microsecond;
    return true;
}

bool SetSystemTime(const DURVAbsoluteTime* utc) {
    time_t seconds = 0;
    if (!utc || !ToSeconds(*utc, true, seconds))
        return false;
    // Whole seconds rounded down, so the microseconds stay in 0..999999 whatever the fields.
    const __int128 total = TotalMicroseconds(seconds, *utc);
    __int128 whole = total / MicrosecondsPerSecond;
    if (total % MicrosecondsPerSecond < 0)
        --whole;
    timeval value{};
    value.tv_sec = static_cast<time_t>(whole);
    value.tv_usec = static_cast<suseconds_t>(total - whole * MicrosecondsPerSecond);
    return settimeofday(&value, nullptr) == 0;
}

bool GetLocalTimeZoneDelay(int& minutes) {
    const time_t now = time(nullptr);
    tzset();
    tm broken{};
    localtime_r(&now, &broken);
    minutes = static_cast<int>(broken.tm_gmtoff / 60);
    return true;
}

int GetRuntimeEndianness() {
    return 0;
}

DURVStackedString<40> Timestamp2String(long timestamp) {
    const unsigned long magnitude = timestamp < 0 ? 0ul - static_cast<unsigned long>(timestamp)
                                                  : static_cast<unsigned long>(timestamp);
    const unsigned long hours = magnitude / 3600000000ul;
    const unsigned long minutes = magnitude / 60000000ul % 60;
    const unsigned long seconds = magnitude / 1000000ul % 60;
    const unsigned long micro = magnitude % 1000000ul;
    char text[48];
    const char* sign = timestamp < 0 ? "-" : "";
    if (hours != 0)
        std::snprintf(text, sizeof text, "%s%lu:%02lu:%02lu.%06lu", sign, hours, minutes, seconds,
                      micro);
    else
        std::snprintf(text, sizeof text, "%s%02lu:%02lu.%06lu", sign, minutes, seconds, micro);
    return DURVStackedString<40>(text);
}

long TimestampFromString(const char* text, char** end) {
    if (!text || *text == '\0') {
        if (end)
            *end = const_cast<char*>(text);
        return -1;
    }
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char* digits = p;
    unsigned __int128 seconds = ReadDigits(p);
    if (p == digits)
        p = text; // nothing read, as strtoll leaves it
    for (int part = 0; part < 2 && *p == ':' && std::isdigit(static_cast<unsigned char>(p[1]));
         ++part) {
        ++p;
        seconds = seconds * 60 + ReadDigits(p);
    }
    unsigned __int128 micro = seconds * MicrosecondsPerSecond;
    if (*p == '.') {
        ++p;
        unsigned long scale = 100000;
        for (; scale != 0 && std::isdigit(static_cast<unsigned char>(*p)); ++p, scale /= 10)
            micro += static_cast<unsigned>(*p - '0') * scale;
    }
    if (end)
        *end = const_cast<char*>(p);
    const unsigned __int128 limit = static_cast<unsigned __int128>(LONG_MAX) + (negative ? 1 : 0);
    if (micro >= limit)
        return negative ? LONG_MIN : LONG_MAX;
    const long value = static_cast<long>(micro);
    return negative ? -value : value;
}

DURVStackedString<40> AbsoluteTime2String(DURVAbsoluteTime time) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u.%03u%03u",
                  LastDigits(time.year, 10000), LastDigits(time.month, 100),
                  LastDigits(time.day, 100), LastDigits(time.hour, 100),
                  LastDigits(time.minute, 100), LastDigits(time.second, 100),
                  LastDigits(time.millisecond, 1000), LastDigits(time.microsecond, 1000));
    return DURVStackedString<40>(text);
}

bool GetAbsoluteTimeFromString(DURVStackedString<40>& text, DURVAbsoluteTime& time) {
    const char* p = text.data;
    DURVAbsoluteTime read{};
    if (!ReadInt(p, read.hour) || !Expect(p, ':') || !ReadInt(p, read.minute) || !Expect(p, ':') ||
        !ReadInt(p, read.second) || !Expect(p, '.') || !ReadInt(p, read.millisecond))
        return false;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!Expect(p, '(') || !ReadInt(p, read.day) || !Expect(p, '/') || !ReadInt(p, read.month) ||
        !Expect(p, '/') || !ReadInt(p, read.year))
        return false;
    time = read;
    return true;
}

} // namespace DURV

// Calendar time: UTC conversions and text forms here; local-time forms in child processes with
// a fixed time zone, so the machine's own zone never matters.
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_absolute_time.h"
#include "durv_child_process.h"

namespace {

// Joins all eight fields into one string such as "2024-3-5 7:8:9 10ms 11us", so a single
// comparison checks every field and a mismatch prints them all; negative fields keep their minus
// sign.
std::string Fields(const DURVAbsoluteTime& t) {
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
           " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
           std::to_string(t.second) + " " + std::to_string(t.millisecond) + "ms " +
           std::to_string(t.microsecond) + "us";
}

// Every field is 7, a value no case expects, so an output still equal to it shows the call wrote
// nothing there.
constexpr DURVAbsoluteTime kUntouched = {7, 7, 7, 7, 7, 7, 7, 7};

} // namespace

// Timestamps count microseconds from 1970-01-01 UTC. The sub-second part is split toward zero and
// keeps the timestamp's sign: -1500000 is -1 whole second (23:59:59 on the day before) plus -500
// ms, and -1 is the epoch with -1 us. Each case must also convert back to exactly the same
// timestamp.
TEST(AbsoluteTimeUtc, TimestampRoundTrip) {
    struct Case {
        long timestamp;
        const char* fields;
    };
    const Case cases[] = {
        {0, "1970-1-1 0:0:0 0ms 0us"},
        {1709622489010011, "2024-3-5 7:8:9 10ms 11us"},
        {-1, "1970-1-1 0:0:0 0ms -1us"},
        {-1500000, "1969-12-31 23:59:59 -500ms 0us"},
        {-86400000000, "1969-12-31 0:0:0 0ms 0us"},
        {951782400999999, "2000-2-29 0:0:0 999ms 999us"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        DURVAbsoluteTime time = kUntouched;
        DURV::Timestamp2AbsoluteTimeUTC(c.timestamp, &time);
        EXPECT_EQ(Fields(time), c.fields);
        EXPECT_EQ(DURV::AbsoluteTimeUTC2Timestamp(&time), c.timestamp);
    }
    DURVAbsoluteTime time = kUntouched;
    // LONG_MAX splits into 9223372036854 seconds, 775 ms and 807 us; those seconds fall in year
    // 294247, and the way back must reach LONG_MAX again without overflowing.
    DURV::Timestamp2AbsoluteTimeUTC(LONG_MAX, &time);
    EXPECT_EQ(Fields(time), "294247-1-10 4:0:54 775ms 807us");
    EXPECT_EQ(DURV::AbsoluteTimeUTC2Timestamp(&time), LONG_MAX);
}

// Converting fields to a timestamp returns -1 on failure, yet other negative results close to it,
// such as -500000, must still come out as real times.
TEST(AbsoluteTimeUtc, ToTimestampEdges) {
    struct Case {
        DURVAbsoluteTime time;
        long timestamp;
    };
    // Month 13 of 2024 normalises to 2025-01-01, 1735689600 seconds; 1500 ms adds 1.5 seconds to
    // 1704067200. Year 300000 lies past 294247, the last year LONG_MAX reaches, so it fails like
    // the int extremes.
    const Case cases[] = {
        // One second before the epoch is a valid time, not the failure value.
        {{1969, 12, 31, 23, 59, 59, 500, 0}, -500000},
        {{1969, 12, 31, 23, 59, 59, 0, 0}, -1000000},
        // Fields out of range are normalised.
        {{2024, 13, 1, 0, 0, 0, 0, 0}, 1735689600000000},
        {{2024, 1, 1, 0, 0, 0, 1500, 0}, 1704067201500000},
        // Times beyond the timestamp range, or beyond the platform's, give -1.
        {{INT_MAX, 1, 1, 0, 0, 0, 0, 0}, -1},
        {{INT_MIN, INT_MIN, 1, 0, 0, 0, 0, 0}, -1},
        {{300000, 1, 1, 0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Fields(c.time));
        EXPECT_EQ(DURV::AbsoluteTimeUTC2Timestamp(&c.time), c.timestamp);
    }
    // A null time is refused with -1.
    EXPECT_EQ(DURV::AbsoluteTimeUTC2Timestamp(nullptr), -1);
}

// The year check holds only while the machine clock is set to 2024 or later; a null output must be
// ignored without a crash.
TEST(AbsoluteTimeUtc, CurrentTimeAndRefusals) {
    DURVAbsoluteTime now = kUntouched;
    DURV::GetAbsoluteTimeUTC(&now);
    EXPECT_GE(now.year, 2024);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
    EXPECT_LT(now.microsecond, 1000);
    DURV::GetAbsoluteTimeUTC(nullptr);

    DURVAbsoluteTime out = kUntouched;
    EXPECT_FALSE(DURV::AbsoluteTimeUTCToAbsoluteTimeLocal(nullptr, &out));
    EXPECT_FALSE(DURV::AbsoluteTimeUTCToAbsoluteTimeLocal(&now, nullptr));
    EXPECT_FALSE(DURV::AbsoluteTimeLocalToAbsoluteTimeUTC(nullptr, &out));
    // December of the last int year plus one month: beyond the platform's calendar.
    const DURVAbsoluteTime huge = {INT_MAX, 13, 1, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DURV::AbsoluteTimeUTCToAbsoluteTimeLocal(&huge, &out));
    EXPECT_FALSE(DURV::AbsoluteTimeLocalToAbsoluteTimeUTC(&huge, &out));
    // Both refused conversions must have left the output exactly as kUntouched.
    EXPECT_EQ(Fields(out), Fields(kUntouched));
    // Refused before the clock is touched.
    EXPECT_FALSE(DURV::SetSystemTime(nullptr));
    EXPECT_FALSE(DURV::SetSystemTime(&huge));
    EXPECT_EQ(DURV::GetRuntimeEndianness(), 0);
}

// The text form is [-][h:]mm:ss.uuuuuu, with hours only when nonzero and unpadded: 3723000001 is
// 3723 s = 1 h 2 min 3 s plus 1 us, "1:02:03.000001". LONG_MIN prints one microsecond more than
// LONG_MAX, so its magnitude is formed without negating it. Each text must parse back to the same
// value and consume the whole string.
TEST(AbsoluteTimeText, TimestampToString) {
    struct Case {
        long timestamp;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00.000000"},
        {3723000001, "1:02:03.000001"},
        {-1500000, "-00:01.500000"},
        {59999999, "00:59.999999"},
        {3600000000, "1:00:00.000000"},
        {360000000000, "100:00:00.000000"},
        {LONG_MAX, "2562047788:00:54.775807"},
        {LONG_MIN, "-2562047788:00:54.775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        EXPECT_STREQ(DURV::Timestamp2String(c.timestamp).data, c.text);
        char* end = nullptr;
        EXPECT_EQ(DURV::TimestampFromString(c.text, &end), c.timestamp);
        EXPECT_EQ(*end, '\0');
    }
}

// One field is seconds, two are minutes:seconds, three are hours:minutes:seconds, and a fourth
// colon is left unread ("1:2:3:4" stops after five characters). A fraction takes at most six
// digits, so "12.3456789" stops before its last digit. A colon with no digit after it is not
// consumed, a dot is. Text with no digits gives 0 with end at the start; out-of-range values clamp
// to LONG_MAX or LONG_MIN after consuming every digit, as 9223372036854 minutes does.
TEST(AbsoluteTimeText, TimestampFromString) {
    struct Case {
        const char* text;
        long timestamp;
        int consumed; // characters before end
    };
    const Case cases[] = {
        {"90", 90000000, 2},
        {"1:30", 90000000, 4},
        {"1:00:00.5", 3600500000, 9},
        {"-0:30", -30000000, 5},
        {"12.3456789", 12345678, 9},
        {"-00:01.500000", -1500000, 13},
        {"  +7", 7000000, 4},
        {"1:2:3:4", 3723000000, 5},
        {"5:", 5000000, 1},
        {"5:x", 5000000, 1},
        {"3.", 3000000, 2},
        {".25", 250000, 3},
        {"abc", 0, 0},
        {"-", 0, 0},
        {"99999999999999999999999", LONG_MAX, 23},
        {"-99999999999999999999999", LONG_MIN, 24},
        {"9223372036854:775807", LONG_MAX, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* end = nullptr;
        EXPECT_EQ(DURV::TimestampFromString(c.text, &end), c.timestamp);
        EXPECT_EQ(end - c.text, c.consumed);
    }
    // end starts non-null so the case shows it is written: null text gives -1 and a null end,
    // empty text gives -1 with end at the text, unlike "abc", which gives 0.
    char* end = reinterpret_cast<char*>(1);
    EXPECT_EQ(DURV::TimestampFromString(nullptr, &end), -1);
    EXPECT_EQ(end, nullptr);
    const char* empty = "";
    EXPECT_EQ(DURV::TimestampFromString(empty, &end), -1);
    EXPECT_EQ(end, empty);
    // The end pointer is optional.
    EXPECT_EQ(DURV::TimestampFromString("42"), 42000000);
}

// Each field prints only its low digits and no sign: year 12024 as "2024", INT_MIN (-2147483648)
// as "3648", month 100 as "00". The fraction joins milliseconds and microseconds: -500 ms and -1
// us make -500001, printed "500001", and 1000 ms makes 1000000, printed "000000".
TEST(AbsoluteTimeText, CalendarText) {
    struct Case {
        DURVAbsoluteTime time;
        const char* text;
    };
    const Case cases[] = {
        {{2024, 3, 5, 7, 8, 9, 10, 11}, "2024/03/05 07:08:09.010011"},
        {{12024, 12, 31, 23, 59, 59, 999, 999}, "2024/12/31 23:59:59.999999"},
        {{5, 1, 1, 0, 0, 0, 0, 0}, "0005/01/01 00:00:00.000000"},
        {{1970, 1, 1, 0, 0, 0, -500, -1}, "1970/01/01 00:00:00.500001"},
        {{INT_MIN, 100, 1, 0, 0, 0, 1000, 0}, "3648/00/01 00:00:00.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(DURV::AbsoluteTime2String(c.time).data, c.text);
    }
}

// The form is "h:m:s.f (d/m/y)" with spaces allowed before each number and the closing parenthesis
// optional; all seven numbers and the opening parenthesis are required. The digits after the dot
// are read as a millisecond count, so ".4" is 4 ms, and microseconds become 0. A refused text,
// including an hour beyond int, leaves the time at kUntouched.
TEST(AbsoluteTimeText, CalendarFromString) {
    struct Case {
        const char* text;
        bool ok;
        const char* fields;
    };
    const Case cases[] = {
        {"12:34:56.789 (1/2/2024)", true, "2024-2-1 12:34:56 789ms 0us"},
        {" 1: 2: 3. 4( 5/ 6/ 7)", true, "7-6-5 1:2:3 4ms 0us"},
        {"1:2:3.4 (5/6/7", true, "7-6-5 1:2:3 4ms 0us"},
        {"12:34:56.789 (1/2)", false, nullptr},
        {"12:34:56.789 1/2/2024", false, nullptr},
        {"12:34:56 (1/2/2024)", false, nullptr},
        {"99999999999:0:0.0 (1/1/1)", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DURVStackedString<40> text(c.text);
        DURVAbsoluteTime time = kUntouched;
        EXPECT_EQ(DURV::GetAbsoluteTimeFromString(text, time), c.ok);
        EXPECT_EQ(Fields(time), c.ok ? c.fields : Fields(kUntouched));
    }
}

// Local forms, run in children whose TZ is a POSIX rule (no zone database needed).
TEST(AbsoluteTimeLocalInChild, CentralEurope) {
    // Meaningful only under the TZ set by AbsoluteTimeLocal.ChildProcesses; run directly it is
    // skipped.
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process";
    struct Case {
        DURVAbsoluteTime utc;
        const char* local;
    };
    // The rule gives UTC+1 in winter and UTC+2 in summer, so January gains one hour, July two, and
    // 23:30 UTC on the last day of 2024 becomes 00:30 local in 2025.
    const Case cases[] = {
        {{2024, 1, 1, 12, 0, 0, 1, 2}, "2024-1-1 13:0:0 1ms 2us"},
        {{2024, 7, 1, 12, 0, 0, 999, 999}, "2024-7-1 14:0:0 999ms 999us"},
        {{2024, 12, 31, 23, 30, 0, 0, 0}, "2025-1-1 0:30:0 0ms 0us"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        DURVAbsoluteTime local = kUntouched;
        ASSERT_TRUE(DURV::AbsoluteTimeUTCToAbsoluteTimeLocal(&c.utc, &local));
        EXPECT_EQ(Fields(local), c.local);
        DURVAbsoluteTime back = kUntouched;
        ASSERT_TRUE(DURV::AbsoluteTimeLocalToAbsoluteTimeUTC(&local, &back));
        EXPECT_EQ(Fields(back), Fields(c.utc));

        // AbsoluteTime2Integer reads its fields as local time and Integer2AbsoluteTime yields
        // local fields, so both must meet the UTC timestamp of the same instant.
        const long timestamp = DURV::AbsoluteTimeUTC2Timestamp(&c.utc);
        EXPECT_EQ(DURV::AbsoluteTime2Integer(local), timestamp);
        DURVAbsoluteTime fromInteger = kUntouched;
        DURV::Integer2AbsoluteTime(timestamp, fromInteger);
        EXPECT_EQ(Fields(fromInteger), c.local);
    }
    // A millisecond of 1000 or more carries into the local seconds but is copied unchanged.
    const DURVAbsoluteTime carry = {2024, 1, 1, 12, 0, 0, 2500, 0};
    DURVAbsoluteTime local = kUntouched;
    ASSERT_TRUE(DURV::AbsoluteTimeUTCToAbsoluteTimeLocal(&carry, &local));
    EXPECT_EQ(Fields(local), "2024-1-1 13:0:2 2500ms 0us");
    // One second before the epoch, in local time, is valid.
    const DURVAbsoluteTime beforeEpoch = {1970, 1, 1, 0, 59, 59, 0, 0};
    DURVAbsoluteTime copy = beforeEpoch;
    EXPECT_EQ(DURV::AbsoluteTime2Integer(copy), -1000000);
    EXPECT_TRUE(DURV::AbsoluteTimeLocalToAbsoluteTimeUTC(&beforeEpoch, &local));
    EXPECT_EQ(Fields(local), "1969-12-31 23:59:59 0ms 0us");
    // Year INT_MAX cannot be converted, so the result is -1.
    DURVAbsoluteTime huge = {INT_MAX, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(DURV::AbsoluteTime2Integer(huge), -1);
}

// GetLocalTimeZoneDelay gives minutes east of UTC, while POSIX TZ writes offsets with the opposite
// sign: "<+0530>-5:30" expects 330 and "<-03>3" expects -180.
TEST(AbsoluteTimeLocalInChild, ZoneDelay) {
    if (!durv_test::InChildProcess())
        GTEST_SKIP() << "runs in a child process";
    int minutes = 0;
    ASSERT_TRUE(DURV::GetLocalTimeZoneDelay(minutes));
    EXPECT_EQ(minutes, std::atoi(std::getenv("DURV_EXPECTED_MINUTES")));
    DURVAbsoluteTime utc = kUntouched;
    DURVAbsoluteTime local = kUntouched;
    DURV::GetAbsoluteTimeUTC(&utc);
    DURV::GetAbsoluteTime(&local);
    const int utcMinutes = utc.hour * 60 + utc.minute;
    const int localMinutes = local.hour * 60 + local.minute;
    // Read a moment apart: allow one minute of drift and the day boundary.
    const int delta = ((localMinutes - utcMinutes - minutes) % 1440 + 1440) % 1440;
    EXPECT_TRUE(delta <= 1 || delta == 1439) << delta;
}

// Each case reruns one named test in a child process with the listed variables and expects a zero
// result. The cases cover a daylight-saving rule, a half-hour offset east of UTC and a whole-hour
// offset west.
TEST(AbsoluteTimeLocal, ChildProcesses) {
    struct Case {
        const char* test;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"AbsoluteTimeLocalInChild.CentralEurope", {"TZ=CET-1CEST,M3.5.0,M10.5.0/3"}},
        {"AbsoluteTimeLocalInChild.ZoneDelay", {"TZ=<+0530>-5:30", "DURV_EXPECTED_MINUTES=330"}},
        {"AbsoluteTimeLocalInChild.ZoneDelay", {"TZ=<-03>3", "DURV_EXPECTED_MINUTES=-180"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        EXPECT_EQ(durv_test::RunTestInChild(c.test, c.environment), 0);
    }
}

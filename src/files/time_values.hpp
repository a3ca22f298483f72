// Time values: Numbers of seconds since the start of 1 January 1601, normally in local
// time; internally file times, counts of 100 ns. Calendar arithmetic is our own (the
// proleptic Gregorian calendar, no time zone); local time and UTC meet through the C
// library's time zone rules (the tz database, TZ), applied at the moment in question.
#pragma once
#include <cstdint>
#include <string>

namespace velmo {

class Text;

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kUnixEpochIn1601 = 11644473600;
inline constexpr int64_t kFileTimePerSecond = 10000000;

struct CalendarFields {
  uint16_t year = 1601, month = 1, weekday = 1, day = 1;  // weekday 0 = Sunday
  uint16_t hour = 0, minute = 0, second = 0, ms = 0;
};

// Number -> file time: x 10^7, rounded, negative (and NaN) -> 0.
int64_t file_time_of(double value);
// File time -> Number: x 10^-7.
double time_value_of(int64_t file_time);

// Splits a file time (>= 0) into calendar fields, milliseconds truncated.
CalendarFields split_file_time(int64_t file_time);
// Joins fields into a file time; false for fields that name no moment (a month outside
// 1 .. 12, a day past the month's end, a year outside 1601 .. 30827, an hour past 23 ...).
bool join_file_time(const CalendarFields& c, int64_t& file_time);

// The current local time, to the millisecond.
double time_now_value();
// Through the time zone rules at that moment; a result before 1601 gives 0.
double local_to_utc(double local_value);
double utc_to_local(double utc_value);

// `time_make`: each part rounded, then limited (year 1601 .. 9999, month 1 .. 12, day
// 1 .. 31, ...); day 31 of a shorter month falls back to the month's last day, any other
// day past the month's end (30 February) gives 0.
double time_make(double year, double month, double day, double hour, double minute, double second, double ms);

enum class TimeText : uint8_t { date_dmy, date_mdy, date_ymd, clock_24, clock_12 };
// " 1.03.2000", " 3/01/2000", "2000-03-01", "14:05:09", " 2:05:09p".
Text time_text(const CalendarFields& c, TimeText form);

// A local time value from ISO 8601 text: "YYYY-MM-DD", optionally followed by "T" (or a
// space) and "HH:MM", ":SS" and ".mmm"; a final "Z" reads the time as UTC. False for text
// of another form or fields that name no moment.
bool parse_iso_time(const std::string& text, double& local_value);
// The same written back: "YYYY-MM-DDTHH:MM:SS.mmm", local time.
std::string iso_time_text(double local_value);

// The fixed local time at which headless runs start unless told otherwise.
inline constexpr const char* kHeadlessStartTime = "2025-06-01T12:00:00";

// Sets the system clock to a local time value; false when the system refuses.
bool set_system_clock(double local_value);

}  // namespace velmo

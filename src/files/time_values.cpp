/*
 * Converts a moment between three forms: a Number of seconds since 1601, an int64_t count of 100
 * ns units since 1601, and calendar fields. Incoming Numbers pass through the count first, which
 * rounds them, turns negative values and NaN into 0 and caps huge ones, so the calendar code works
 * on counts from 0 up. Shifts between local time and UTC go by way of Unix seconds and the host's
 * zone rules. The text forms, the ISO reader and the setting of the system clock build on these
 * conversions.
 */
#include "files/time_values.hpp"

#include <cstdio>

#include <time.h>

#include <cmath>

#include "values/text.hpp"

namespace velmo {
namespace {

constexpr int64_t kPerDay = 86400 * kFileTimePerSecond;
constexpr int64_t kDaysTo1601 = -134774;  // 1601-01-01 counted from 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day comes last and January and February belong to
  // the year before. 1601-01-01 becomes year 1600, era 4, day 306: 4 * 146097 + 306 - 719468 =
  // -134774, the value of kDaysTo1601.
  y -= m <= 2;
  // Taking off 399 makes the division round down for negative years, which keeps yoe within 0 to
  // 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term is for the final day of the 400
  // years: doe 146096 gives 145999 / 365 = 399, but without that term 146000 / 365 = 400, a year
  // too far.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int64_t month_days(int64_t y, int64_t m) {
  static const int8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// The local time's offset from UTC, in seconds, at a moment given in Unix seconds.
int64_t offset_at(double unix_seconds) {
  // The negated range also catches NaN; its bounds keep the cast to a 64-bit time_t defined.
  if (!(unix_seconds > -6.7e15 && unix_seconds < 6.7e15)) return 0;
  const time_t t = time_t(std::floor(unix_seconds));
  struct tm lt {};
  if (!::localtime_r(&t, &lt)) return 0;
  return lt.tm_gmtoff;
}

double to_unix(double value) { return value - double(kUnixEpochIn1601); }
double from_unix(double unix_seconds) { return unix_seconds + double(kUnixEpochIn1601); }

// Through the file time, as every conversion is: rounded to 100 ns, never negative.
double through_file_time(double v) { return time_value_of(file_time_of(v)); }

// Rounds first, then limits, so that the callers' casts to uint16_t are always in range. NaN
// becomes the low bound.
double limited(double v, double low, double high) {
  const double r = std::nearbyint(v);
  if (std::isnan(r) || r < low) return low;
  return r > high ? high : r;
}

// Two decimal digits of a field, 99 for 100 or more; `space` writes a leading zero as a space.
void two_digits(Text& out, int v, bool space) {
  if (v > 99) v = 99;
  out.append_byte(uint8_t(space && v < 10 ? ' ' : '0' + v / 10));
  out.append_byte(uint8_t('0' + v % 10));
}

void year_digits(Text& out, int y) {
  if (y > 9999) y = 9999;
  two_digits(out, y / 100, false);
  two_digits(out, y % 100, false);
}

}  // namespace

int64_t file_time_of(double value) {
  const double r = std::nearbyint(value * double(kFileTimePerSecond));
  // Written this way round so that NaN gives 0 along with zero and negative values.
  if (!(r > 0)) return 0;
  // The literal rounds up to 2^63 as a double, one more than int64_t holds, so equality must take
  // the capped branch too.
  return r >= 9223372036854775807.0 ? INT64_MAX : int64_t(r);
}

double time_value_of(int64_t file_time) { return double(file_time) * 1e-7; }

CalendarFields split_file_time(int64_t ft) {
  if (ft < 0) ft = 0;
  const int64_t days = ft / kPerDay, rest = ft % kPerDay;
  int64_t y, m, d;
  civil_from_days(days + kDaysTo1601, y, m, d);
  CalendarFields c;
  c.year = uint16_t(y);
  c.month = uint16_t(m);
  c.day = uint16_t(d);
  c.weekday = uint16_t((days + 1) % 7);  // 1 January 1601 was a Monday
  const int64_t ms = rest / 10000;
  c.hour = uint16_t(ms / 3600000);
  c.minute = uint16_t(ms / 60000 % 60);
  c.second = uint16_t(ms / 1000 % 60);
  c.ms = uint16_t(ms % 1000);
  return c;
}

bool join_file_time(const CalendarFields& c, int64_t& ft) {
  // 30827 is the last year that fits whole into the int64_t count. The month is checked before
  // month_days uses it as an index. The weekday is not looked at, and ft stays unchanged on
  // failure.
  if (c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > month_days(c.year, c.month) || c.hour > 23 || c.minute > 59 || c.second > 59 || c.ms > 999)
    return false;
  const int64_t days = days_from_civil(c.year, c.month, c.day) - kDaysTo1601;
  ft = days * kPerDay + ((int64_t(c.hour) * 60 + c.minute) * 60 + c.second) * kFileTimePerSecond +
       int64_t(c.ms) * 10000;
  return true;
}

double time_now_value() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const int64_t local = int64_t(ts.tv_sec) + offset_at(double(ts.tv_sec));
  const int64_t ms = ts.tv_nsec / 1000000;
  return time_value_of((local + kUnixEpochIn1601) * kFileTimePerSecond + ms * 10000);
}

double local_to_utc(double local_value) {
  const double l = to_unix(through_file_time(local_value));
  // The offset that holds at the UTC moment found; twice, so that a moment just after a
  // change of offset takes the offset of its own side.
  const double guess = l - double(offset_at(l));
  // With +1 h in winter and +2 h from 01:00 UTC on the day of the change, local 01:30 first takes
  // +2 h and guesses 23:30; the offset there is +1 h, giving the right 00:30. Local 02:30, which
  // the change skips, gives 01:30 UTC and reads back as 03:30.
  const double u = l - double(offset_at(guess));
  return through_file_time(from_unix(u));
}

double utc_to_local(double utc_value) {
  const double u = to_unix(through_file_time(utc_value));
  return through_file_time(from_unix(u + double(offset_at(u))));
}

double time_make(double year, double month, double day, double hour, double minute, double second, double ms) {
  CalendarFields c;
  c.year = uint16_t(limited(year, 1601, 9999));
  c.month = uint16_t(limited(month, 1, 12));
  c.day = uint16_t(limited(day, 1, 31));
  c.hour = uint16_t(limited(hour, 0, 23));
  c.minute = uint16_t(limited(minute, 0, 59));
  c.second = uint16_t(limited(second, 0, 59));
  c.ms = uint16_t(limited(ms, 0, 999));
  int64_t ft = 0;
  bool ok = join_file_time(c, ft);
  // Day 31 of a shorter month is its last day; any other day it lacks gives 0.
  if (c.day == 31)
    while (!ok && c.day > 28) {
      // 31 February 2023 steps down through 30 and 29 to 28, a day that every month has, so the
      // loop ends. 30 February never enters it.
      --c.day;
      ok = join_file_time(c, ft);
    }
  return ok ? time_value_of(ft) : 0;
}

Text time_text(const CalendarFields& c, TimeText form) {
  Text out;
  switch (form) {
    case TimeText::date_dmy:
      two_digits(out, c.day, true), out.append_byte('.'), two_digits(out, c.month, false), out.append_byte('.');
      year_digits(out, c.year);
      break;
    case TimeText::date_mdy:
      two_digits(out, c.month, true), out.append_byte('/'), two_digits(out, c.day, false), out.append_byte('/');
      year_digits(out, c.year);
      break;
    case TimeText::date_ymd:
      year_digits(out, c.year), out.append_byte('-'), two_digits(out, c.month, false), out.append_byte('-');
      two_digits(out, c.day, false);
      break;
    case TimeText::clock_24:
    case TimeText::clock_12: {
      int h = c.hour;
      // Hours 0 and 12 both show as 12, and 13 shows as 1; the final letter is therefore taken
      // from c.hour, not from h.
      if (form == TimeText::clock_12) h = h % 12 == 0 ? 12 : h % 12;
      two_digits(out, h, true), out.append_byte(':'), two_digits(out, c.minute, false), out.append_byte(':');
      two_digits(out, c.second, false);
      if (form == TimeText::clock_12) out.append_byte(c.hour >= 12 ? 'p' : 'a');
      break;
    }
  }
  return out;
}

namespace {

// Reads exactly `digits` decimal digits at `pos`.
bool read_digits(const std::string& t, size_t& pos, int digits, int& out) {
  out = 0;
  for (int k = 0; k < digits; ++k, ++pos) {
    // On failure pos may already have moved past some digits, so the caller has to give up rather
    // than try another form.
    if (pos >= t.size() || t[pos] < '0' || t[pos] > '9') return false;
    out = out * 10 + (t[pos] - '0');
  }
  return true;
}

bool expect(const std::string& t, size_t& pos, char c) {
  if (pos >= t.size() || t[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

bool parse_iso_time(const std::string& t, double& local_value) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!read_digits(t, pos, 4, year) || !expect(t, pos, '-') || !read_digits(t, pos, 2, month) ||
      !expect(t, pos, '-') || !read_digits(t, pos, 2, day))
    return false;
  if (pos < t.size() && (t[pos] == 'T' || t[pos] == ' ')) {
    ++pos;
    if (!read_digits(t, pos, 2, hour) || !expect(t, pos, ':') || !read_digits(t, pos, 2, minute)) return false;
    if (pos < t.size() && t[pos] == ':') {
      ++pos;
      if (!read_digits(t, pos, 2, second)) return false;
      if (pos < t.size() && t[pos] == '.') {
        ++pos;
        if (!read_digits(t, pos, 3, ms)) return false;
      }
    }
  }
  // The Z may also follow a date alone, which then means midnight UTC. Anything left after it,
  // such as a numeric offset, refuses the text.
  const bool utc = pos < t.size() && t[pos] == 'Z';
  if (utc) ++pos;
  if (pos != t.size()) return false;
  CalendarFields c;
  c.year = uint16_t(year), c.month = uint16_t(month), c.day = uint16_t(day);
  c.hour = uint16_t(hour), c.minute = uint16_t(minute), c.second = uint16_t(second), c.ms = uint16_t(ms);
  int64_t ft = 0;
  // The range check of the fields happens here, before local_value is first written, so a refused
  // text leaves the caller's value as it was.
  if (year > 9999 || !join_file_time(c, ft)) return false;
  local_value = time_value_of(ft);
  if (utc) local_value = utc_to_local(local_value);
  return true;
}

// Writes local time without a Z, so parse_iso_time takes it as local again. Years above 9999 come
// out with five digits, which that reader refuses.
std::string iso_time_text(double local_value) {
  const CalendarFields c = split_file_time(file_time_of(local_value));
  char buf[64];  // room for any uint16_t fields: the compiler cannot know their ranges
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", c.year, c.month, c.day, c.hour, c.minute,
                c.second, c.ms);
  return buf;
}

bool set_system_clock(double local_value) {
  const double u = to_unix(local_to_utc(local_value));
  struct timespec ts {};
  // Rounding down keeps tv_nsec from going negative for moments before 1970: -0.25 becomes -1 s
  // and 750000000 ns.
  ts.tv_sec = time_t(std::floor(u));
  ts.tv_nsec = long((u - std::floor(u)) * 1e9);
  return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

}  // namespace velmo

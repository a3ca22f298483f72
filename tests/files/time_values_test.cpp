#include "files/time_values.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "values/text.hpp"

namespace velmo {
namespace {

double make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return time_make(y, mo, d, h, mi, s, ms);
}

TEST(TimeValues, CalendarRoundTrips) {
  // 145731 days * 86400 seconds. The weekday below follows from the same count: 145731 leaves 5
  // when divided by 7, and Monday 1 + 5 = 6.
  EXPECT_EQ(make(2000, 1, 1), 12591158400.0);
  EXPECT_EQ(make(1601, 1, 1), 0.0);
  EXPECT_EQ(split_file_time(file_time_of(make(2000, 1, 1))).weekday, 6);  // a Saturday
  EXPECT_EQ(split_file_time(0).weekday, 1);                               // a Monday
  // Every day of some years back to its fields.
  for (int y : {1601, 1900, 2000, 2024, 9999}) {
    for (int m = 1; m <= 12; ++m) {
      // Day 28 exists in each month, and a time just before midnight would show a slip into the
      // next day.
      const CalendarFields c = split_file_time(file_time_of(make(y, m, 28, 23, 59, 58, 250)));
      EXPECT_EQ(c.year, y);
      EXPECT_EQ(c.month, m);
      EXPECT_EQ(c.day, 28);
      EXPECT_EQ(c.hour, 23);
      EXPECT_EQ(c.second, 58);
      EXPECT_NEAR(c.ms, 250, 1);  // a Number holds 100 ns units only to about 16 digits
    }
  }
  CalendarFields feb29{2001, 2, 0, 29};
  int64_t ft;
  EXPECT_FALSE(join_file_time(feb29, ft));
  feb29.year = 2004;
  EXPECT_TRUE(join_file_time(feb29, ft));
  // Negative and NaN inputs both fall back to the start of 1601.
  EXPECT_EQ(file_time_of(-1), 0);
  EXPECT_EQ(file_time_of(NAN), 0);
}

// A day that does not exist falls back only from 31, to the last day of a shorter month;
// any other day that does not exist gives 0.
TEST(TimeValues, MonthEnds) {
  struct Case {
    const char* name;
    int year, month, day;
    int want_month, want_day;  // 0, 0: the result is 0
  } const cases[] = {
      {"31 February 2001", 2001, 2, 31, 2, 28},
      {"31 February 2000", 2000, 2, 31, 2, 29},
      {"31 April", 2001, 4, 31, 4, 30},
      {"31 December", 2001, 12, 31, 12, 31},
      {"30 February 2001", 2001, 2, 30, 0, 0},
      {"30 February 2000", 2000, 2, 30, 0, 0},
      {"29 February 2001", 2001, 2, 29, 0, 0},
      {"29 February 1900, no leap year", 1900, 2, 29, 0, 0},
      {"29 February 2000", 2000, 2, 29, 2, 29},
      {"day 40 counts as 31", 2001, 2, 40, 2, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double t = make(c.year, c.month, c.day, 10);
    if (c.want_day == 0) {
      EXPECT_EQ(t, 0.0);
      continue;
    }
    const CalendarFields f = split_file_time(file_time_of(t));
    EXPECT_EQ(f.year, c.year);
    EXPECT_EQ(f.month, c.want_month);
    EXPECT_EQ(f.day, c.want_day);
    EXPECT_EQ(f.hour, 10);
  }
}

TEST(TimeValues, Texts) {
  const CalendarFields c = split_file_time(file_time_of(make(2000, 3, 1, 14, 5, 9)));
  const std::pair<TimeText, const char*> cases[] = {
      {TimeText::date_dmy, " 1.03.2000"}, {TimeText::date_mdy, " 3/01/2000"}, {TimeText::date_ymd, "2000-03-01"},
      {TimeText::clock_24, "14:05:09"},   {TimeText::clock_12, " 2:05:09p"},
  };
  for (auto [form, want] : cases) EXPECT_EQ(std::string(time_text(c, form).view()), want);
  CalendarFields far = split_file_time(INT64_MAX);  // year 30828
  EXPECT_EQ(std::string(time_text(far, TimeText::date_ymd).view()).substr(0, 4), "9999");
}

// Local time and UTC through the tz rules at the moment in question.
TEST(TimeValues, ZonesFollowTheDateNotToday) {
  // setenv may invalidate the pointer, so the text is copied first. Afterwards old only tells
  // whether TZ was set at all.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const double winter = make(2010, 1, 15, 12), summer = make(2010, 7, 15, 12);
  // Berlin is one hour ahead of UTC in January and two in July; using a single offset for both
  // would fail one of these.
  EXPECT_EQ(winter - local_to_utc(winter), 3600);
  EXPECT_EQ(summer - local_to_utc(summer), 7200);
  EXPECT_EQ(utc_to_local(local_to_utc(summer)), summer);
  EXPECT_EQ(utc_to_local(make(2010, 7, 15, 10)), summer);
  // Just after the spring change: 03:30 local is 01:30 UTC.
  EXPECT_EQ(local_to_utc(make(2010, 3, 28, 3, 30)), make(2010, 3, 28, 1, 30));
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_to_utc(summer), summer);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace velmo

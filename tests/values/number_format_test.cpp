/*
 * Checks the conversion of doubles to text and back, first with fixed examples and then with
 * pseudo-random values. The helpers format and read wrap the two library calls; the random tests
 * chain them and compare the result with the starting value. Those comparisons allow a relative
 * error because the text carries at most 15 significant digits, while the reading examples demand
 * exact equality.
 */
#include "values/number_format.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "values/text.hpp"

namespace velmo {
namespace {

using namespace std::string_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The returned length leaves out the terminating zero, which must stand at exactly that index.
std::string format(double x) {
  char buffer[kNumberTextCapacity];
  const int32_t n = format_number(x, buffer);
  EXPECT_EQ(buffer[n], 0);
  return std::string(buffer, static_cast<size_t>(n));
}

// Passing the size keeps zero bytes inside the input, so the reader itself has to stop at them.
double read(const std::string& s) { return read_number(s.data(), static_cast<int32_t>(s.size())); }

TEST(NumberFormat, Examples) {
  // The rows around the limits fix the notation: 0.001 and 1e14 are written out, 0.0001 and 1e15
  // take an exponent. Rounding to 15 digits turns 0.9999999999999999 into "1". Negative zero and
  // NaN both print as "0".
  const std::pair<double, const char*> cases[] = {
      {123, "123"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {0.0001, "1e-4"},
      {1e15, "1e15"},
      {123456789012345.0, "123456789012345"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.5, "-2.5"},
      {1e-7, "1e-7"},
      {100, "100"},
      {1e100, "1e100"},
      {-0.0, "0"},
      {std::nan(""), "0"},
      {0, "0"},
      {kInf, "1#INF"},
      {-kInf, "-1#INF"},
      // Further cases worked out from the rules.
      {1, "1"},
      {10, "10"},
      {0.1, "0.1"},
      {1e14, "100000000000000"},
      {99999999999999.9, "99999999999999.9"},
      {1234567890123456789.0, "1.23456789012346e18"},
      {0.00012, "1.2e-4"},
      {0.0123, "0.0123"},
      {-1e-300, "-1e-300"},
      {DBL_MAX, "1.79769313486232e308"},
      {DBL_MIN, "2.2250738585072e-308"},
      {4.9406564584124654e-324, "4.94065645841247e-324"},
      {1e256, "1e256"},
      {1e-256, "1e-256"},
      {0.999999999999999, "0.999999999999999"},
      {0.9999999999999999, "1"},
      {9.9999999999999995, "10"},
      {123.456, "123.456"},
      {-7e22, "-7e22"},
      {3.14159265358979323, "3.14159265358979"},
  };
  for (auto [x, text] : cases) EXPECT_EQ(format(x), text) << x;
  EXPECT_EQ(std::string(Text::from_number(0.25).view()), "0.25");
}

TEST(NumberFormat, MantissaAlwaysStartsWithANonZeroDigitAndRoundTrips) {
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int k = 0; k < 200000; ++k) {
    double x;
    const uint64_t bits = random();
    // Random bit patterns spread over the whole exponent range; infinities, NaN and zero are
    // skipped because a relative error has no meaning for them.
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x) || x == 0) continue;
    const std::string s = format(x);
    // The longest form is a sign, 15 digits, a point, "e-" and three exponent digits: 1 + 15 + 1 +
    // 2 + 3 = 22.
    ASSERT_LE(s.size(), 22u) << s;
    const size_t first = s[0] == '-' ? 1 : 0;
    if (s.compare(first, 2, "0.") != 0) {
      ASSERT_NE(s[first], '0') << s;
    }
    const double back = read(s);
    ASSERT_LE(std::fabs(back - x), std::fabs(x) * 1e-13) << s;
  }
  for (int k = 0; k < 100000; ++k) {  // ordinary magnitudes
    // The shift leaves 53 bits, which a double holds exactly; the scaling then spreads the values
    // below 2^53 without adding an error. They are not negative, so no sign has to be skipped.
    const double x = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80));
    if (x == 0) continue;
    const std::string s = format(x);
    if (s.compare(0, 2, "0.") != 0) {
      ASSERT_NE(s[0], '0') << s;
    }
    ASSERT_LE(std::fabs(read(s) - x), x * 1e-14) << s;
  }
}

TEST(NumberRead, Examples) {
  // Signs toggle, so "--5" is 5 and "+-+3" is -3, but a minus before $ has no effect. Reading ends
  // at the first character that does not fit: "%12" gives 1 and "$1aG" gives 26.
  const std::pair<std::string, double> cases[] = {
      {" 12abc", 12},
      {"1,5", 1.5},
      {"-$FF", 255},
      {"%101", 5},
      {"- 2 e 3", -2000},
      {"--5", 5},
      {"1#INF", kInf},
      {"-1#INF", -kInf},
      {"", 0},
      {"$", 0},
      {"%12", 1},
      {"1e600", kInf},
      {"0.5e1", 5},
      // Further cases worked out from the rules.
      {"$ ff", 255},
      {"$1aG", 26},
      {"% 11", 3},
      {"+-+3", -3},
      {"\t 7", 7},
      {"1.25", 1.25},
      {".5", 0.5},
      {"1 .5", 1},
      {"2.5E2", 250},
      {"1e-2", 0.01},
      {"1e--2", 100},
      {"1e+-+2", 0.01},
      {"1e", 1},
      {"1e0", 1},
      {"3e", 3},
      {"abc", 0},
      {"e5", 0},
      {"12\0 34"s, 12},
      {"1e5\0e5"s, 100000},
      {"1e-1000", 0},
      {"1e511", kInf},
      {"3e4294967296", kInf},  // large exponents act as 511
      {"0#INF", kInf},
      {"2#INF", 2},
      {"1 #INF", kInf},
      {"1#inf", 1},
      {"-0", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read(text), value) << text;
  // Needed separately because -0.0 == 0 holds in the loop above.
  EXPECT_TRUE(std::signbit(read("-0")));
  EXPECT_EQ(text_to_number(Text::from_cstr("-4.5")), -4.5);
  EXPECT_EQ(read_number(nullptr, 5), 0.0);
  EXPECT_EQ(read_number("123", 2), 12.0);  // bounded by the length
}

TEST(NumberRead, ExponentUsesEachPowerOnce) {
  // 1e300 is built as 1e256 * 1e32 * 1e8 * 1e4 from the nearest doubles.
  const double expected = 1.0 * 1e256 * 1e32 * 1e8 * 1e4;
  EXPECT_EQ(read("1e300"), expected);
  // The exponent 7 is split into 4 + 2 + 1. With exact comparison, another order of multiplication
  // or a division by 1e7 could round differently and fail.
  EXPECT_EQ(read("1e-7"), 1.0 * 1e-4 * 1e-2 * 1e-1);
  // Each decimal digit is divided by its own power of ten and added from left to right.
  EXPECT_EQ(read("123.456"), 123.0 + 4 / 10.0 + 5 / 100.0 + 6 / 1000.0);
}

}  // namespace
}  // namespace velmo

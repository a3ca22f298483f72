/*
 * Runs tables of doubles through the conversions to integers and checks each exact result. The
 * conversions differ in two ways that matter to a caller: how a fraction is rounded, and what
 * comes back when the value does not fit. Most round ties to even, while the wrapping one drops
 * the fraction; misfits give INT32_MIN, 0, a clamped limit or the low 32 bits. The cases therefore
 * crowd around halves, range ends, NaN and the infinities.
 */
#include "expr/conversions.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <limits>

namespace velmo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Conversions, IntegerRoundsTiesToEven) {
  // The tie results below hold only in this rounding mode, so the test stops here if something has
  // changed it.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  const struct {
    double x;
    int32_t want;
  } cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {-0.5, 0},
      {2.4999999999999996, 2}, {2.5000000000000004, 3}, {-7.2, -7}, {-7.7, -8}, {0.0, 0}, {-0.0, 0},
      {2147483647.0, INT32_MAX}, {2147483647.4, INT32_MAX}, {-2147483648.0, INT32_MIN},
      {-2147483648.5, INT32_MIN},  // ties to even stays in range
      {2147483647.5, INT32_MIN},   // rounds to 2^31: outside
      {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {1e300, INT32_MIN},
      {kNaN, INT32_MIN}, {kInf, INT32_MIN}, {-kInf, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(to_integer(c.x), c.want) << c.x;
}

// Rounds first, then keeps the low 32 bits: -2.5 becomes -2, which is 0xFFFFFFFE. Values beyond
// the signed 64-bit range give 0, not INT32_MIN.
TEST(Conversions, IntegerModulo32KeepsLowBits) {
  const struct {
    double x;
    uint32_t want;
  } cases[] = {
      {-1, 0xFFFFFFFFu}, {255, 255}, {4294967295.0, 0xFFFFFFFFu}, {4294967296.0, 0}, {4294967297.0, 1},
      {2.5, 2}, {3.5, 4}, {-2.5, 0xFFFFFFFEu}, {-2147483648.0, 0x80000000u},
      {1099511627776.0 + 5, 5},                 // 2^40 + 5
      {-9223372036854775808.0, 0},              // -2^63 is in range, low bits 0
      {9223372036854775808.0, 0},               // 2^63: outside
      {1e30, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_integer_mod32(c.x), c.want) << c.x;
}

// Each factor is applied before rounding, so a tie is a tie of the product: 0.0025 s is 2.5 ms and
// gives 2. The range check also sees the product: 1e9 fits an int32_t, 32e9 pixels do not.
TEST(Conversions, ScaledUnits) {
  EXPECT_EQ(to_pixels(1), 32);
  EXPECT_EQ(to_pixels(0.03125), 1);
  EXPECT_EQ(to_pixels(2.5 / 32), 2);  // 2.5 pixels: ties to even
  EXPECT_EQ(to_pixels(3.5 / 32), 4);
  EXPECT_EQ(to_pixels(-2.5 / 32), -2);
  EXPECT_EQ(to_pixels(1e9), INT32_MIN);
  EXPECT_EQ(to_milliseconds(1.5), 1500);
  EXPECT_EQ(to_milliseconds(0.0025), 2);
  EXPECT_EQ(to_milliseconds(0.0035), 4);
  EXPECT_EQ(to_milliseconds(kNaN), INT32_MIN);
  EXPECT_EQ(to_64ths(0.5), 32);
  EXPECT_EQ(to_64ths(2.5 / 64), 2);
  EXPECT_EQ(to_ticks(1), 18);
  EXPECT_EQ(to_ticks(10), 182);
  EXPECT_EQ(to_ticks(100), 1821);  // 1820.648
  EXPECT_EQ(to_ticks(-1), -18);
}

TEST(Conversions, ColourComponentClamps) {
  const struct {
    double x;
    int32_t want;
  } cases[] = {
      {1.5, 255}, {-0.1, 0}, {0, 0}, {1, 255}, {0.5, 128},  // 127.5 ties to even
      {2.5 / 255, 2}, {3.5 / 255, 4}, {0.001, 0}, {1e10, 255}, {kInf, 255}, {-kInf, 0}, {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_colour_component(c.x), c.want) << c.x;
}

// Counts 10,000,000 units per second. Negative times and NaN give 0, and a time too large stops at
// INT64_MAX.
TEST(Conversions, FileTime) {
  EXPECT_EQ(to_file_time(1), 10000000);
  EXPECT_EQ(to_file_time(2.5e-7), 2);
  EXPECT_EQ(to_file_time(3.5e-7), 4);
  EXPECT_EQ(to_file_time(13e9), 130000000000000000);
  EXPECT_EQ(to_file_time(-1), 0);
  EXPECT_EQ(to_file_time(kNaN), 0);
  EXPECT_EQ(to_file_time(1e300), INT64_MAX);
}

// The fraction goes first, so 2147483647.9 still fits. Then the value wraps modulo 2^32 into the
// signed range: 3e9 - 4294967296 = -1294967296. 1e20 exceeds 64 bits, so a plain cast through
// int64_t could not give its low bits.
TEST(Conversions, TruncateWrap32) {
  const struct {
    double x;
    int32_t want;
  } cases[] = {
      {-2.7, -2}, {2.7, 2}, {3e9, -1294967296}, {-3e9, 1294967296}, {2147483647.9, INT32_MAX},
      {-2147483648.9, INT32_MIN}, {2147483648.0, INT32_MIN}, {4294967296.0 + 7, 7},
      {1e20, 1661992960},  // 10^20 mod 2^32, exact
      {-1e20, -1661992960}, {kNaN, 0}, {kInf, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_wrap32(c.x), c.want) << c.x;
}

}  // namespace
}  // namespace velmo

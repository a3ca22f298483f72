// Number to integer: the conversions every subsystem uses when it needs an integer
// from a Number operand. Every rounding here is to nearest with ties to even
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2); the engine never changes the default rounding
// mode, so nearbyint rounds that way.
//
// Out-of-range values (NaN and infinities included) never trap: each conversion
// states what it gives.
#pragma once
#include <cmath>
#include <cstdint>

namespace velmo {

// Round to nearest, ties to even, as a double.
inline double round_half_even(double x) noexcept { return std::nearbyint(x); }

// Signed 32-bit; outside the range (and NaN) gives -2147483648.
inline int32_t to_integer(double x) noexcept {
  const double r = std::nearbyint(x);
  if (r >= -2147483648.0 && r <= 2147483647.0) return static_cast<int32_t>(r);
  return INT32_MIN;
}

// Rounded as a signed 64-bit value, its low 32 bits as unsigned; outside the 64-bit
// range (and NaN) gives 0.
inline uint32_t to_integer_mod32(double x) noexcept {
  const double r = std::nearbyint(x);
  if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) {
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
  }
  return 0;
}

// Board units (squares of 32 pixels) to pixels.
inline int32_t to_pixels(double x) noexcept { return to_integer(x * 32.0); }

// Seconds to milliseconds.
inline int32_t to_milliseconds(double x) noexcept { return to_integer(x * 1000.0); }

// Units of 1/64.
inline int32_t to_64ths(double x) noexcept { return to_integer(x * 64.0); }

// Seconds to timer ticks of the language's time unit.
inline int32_t to_ticks(double x) noexcept { return to_integer(x * 18.20648); }

// 0..1 to a colour component 0..255. Clamped on the rounded value itself, so a huge
// positive value gives 255 rather than wrapping through the 32-bit range; NaN gives 0.
inline int32_t to_colour_component(double x) noexcept {
  const double r = std::nearbyint(x * 255.0);
  if (r >= 255.0) return 255;
  if (r > 0.0) return static_cast<int32_t>(r);
  return 0;
}

// Seconds to 100-nanosecond units as a signed 64-bit value; negative results and NaN
// give 0, values beyond the 64-bit range the largest value.
inline int64_t to_file_time(double x) noexcept {
  const double r = std::nearbyint(x * 10000000.0);
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r > 0.0) return static_cast<int64_t>(r);
  return 0;
}

// x truncated toward zero, read modulo 2^32 as a signed 32-bit value when it lies
// outside the 32-bit range (3e9 gives -1294967296). The remainder is exact for every
// finite x; NaN and infinities have no integer part and give 0.
inline int32_t truncate_wrap32(double x) noexcept {
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  if (!std::isfinite(x)) return 0;
  double m = std::fmod(std::trunc(x), 4294967296.0);
  if (m < 0.0) m += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(m));
}

}  // namespace velmo

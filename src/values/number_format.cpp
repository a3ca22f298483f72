/*
 * Scales a double to a mantissa and a decimal exponent, cuts the mantissa into 15 digits and lays
 * them out in plain or exponent form. The reverse direction walks one pointer over the bytes and
 * builds the value as it goes: signs, then a prefix or digits, then the exponent. Powers of ten
 * come from fixed tables, tried from one end to the other in a single pass. Nothing here allocates
 * or keeps state; the caller supplies the output buffer and the input range.
 */
#include "values/number_format.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "values/text.hpp"

namespace velmo {

namespace {

// Binary scaling steps 256, 128, ..., 1 with the nearest doubles of the
// powers of ten; formatting and reading share them so their results agree.
constexpr int kSteps[9] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
// The steps add up to 511, so one pass from the largest down builds any exponent from 0 to 511: 37
// is 32 + 4 + 1.
constexpr double kUp[9] = {1e256, 1e128, 1e64, 1e32, 1e16, 1e8, 1e4, 1e2, 1e1};
constexpr double kDown[9] = {1e-256, 1e-128, 1e-64, 1e-32, 1e-16, 1e-8, 1e-4, 1e-2, 1e-1};

// Below one: thresholds 10^-p for p = 128, ..., 1, 0 and the factors 10^(p+1).
constexpr int kSmallSteps[9] = {128, 64, 32, 16, 8, 4, 2, 1, 0};
constexpr double kSmallBelow[9] = {1e-128, 1e-64, 1e-32, 1e-16, 1e-8, 1e-4, 1e-2, 1e-1, 1e0};
// The extra power lifts the value to 1 or above at its last matching threshold: 0.05 is below
// 1e-1, so it becomes 0.05 * 1e2 = 5 with exponent -2.
constexpr double kSmallUp[9] = {1e129, 1e65, 1e33, 1e17, 1e9, 1e5, 1e3, 1e2, 1e1};

// Fills from the right, so short values get leading zeros: 42 with count 7 gives 0000042.
char* put_digits(char* o, uint32_t value, int count) {
  for (int k = count - 1; k >= 0; --k) {
    o[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return o + count;
}

char* put_decimal(char* o, uint32_t value) {
  // Ten digits hold the largest uint32_t, 4294967295.
  char tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *o++ = tmp[--n];
  return o;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int32_t format_number(double x, char* out) {
  char* o = out;
  if (std::isinf(x)) {
    if (x < 0) *o++ = '-';
    // The six bytes include the terminator; the returned length leaves it out.
    std::memcpy(o, "1#INF", 6);
    return static_cast<int32_t>(o - out) + 5;
  }
  // Negative zero also compares equal to 0, so it is written without a sign.
  if (x == 0 || std::isnan(x)) {
    out[0] = '0';
    out[1] = 0;
    return 1;
  }
  const bool negative = x < 0;
  double m = std::fabs(x);
  int e = 0;

  // Decimal exponent and a mantissa in [1, 10) up to rounding.
  if (m >= 1) {
    // 12345 matches only 1e4, giving m = 1.2345 and e = 4.
    for (int k = 0; k < 9; ++k) {
      if (m >= kUp[k]) {
        m *= kDown[k];
        e += kSteps[k];
      }
    }
  } else {
    // The loop below covers values down to 1e-256; smaller ones, subnormals included, are lifted
    // first.
    if (m < 1e-256) {
      m *= 1e257;
      e -= 257;
    }
    for (int k = 0; k < 9; ++k) {
      if (m < kSmallBelow[k]) {
        m *= kSmallUp[k];
        e -= kSmallSteps[k] + 1;
      }
    }
  }

  // 15 digits; the added 6e-8 rounds the 15th digit up from 0.4 of its unit.
  double s = m * 1e7 + 6e-8;
  // Rounding can carry into a ninth digit, as when a mantissa of 9.999999999999999 becomes 10.
  if (s >= 1e8) {
    s *= 0.1;
    e += 1;
  }
  if (s < 1e7) {  // a mantissa just below 1 after scaling: keep 8 digits in hi
    s *= 10;
    e -= 1;
  }
  const auto hi = static_cast<uint32_t>(s);
  // Two parts are needed because 15 digits do not fit in a uint32_t.
  const auto lo = static_cast<uint32_t>((s - hi) * 1e7);
  char digits[16];
  put_digits(put_digits(digits, hi, 8), lo, 7);
  int n = 15;
  while (n > 1 && digits[n - 1] == '0') --n;

  if (negative) *o++ = '-';
  if (e >= 0 && e <= 14) {
    // The digits past n are still zeros in the array, so 1000 with n = 1 copies 4 bytes and keeps
    // its zeros.
    std::memcpy(o, digits, static_cast<size_t>(e + 1));
    o += e + 1;
    if (n > e + 1) {
      *o++ = '.';
      std::memcpy(o, digits + e + 1, static_cast<size_t>(n - e - 1));
      o += n - e - 1;
    }
  } else if (e >= -3 && e <= -1) {
    *o++ = '0';
    *o++ = '.';
    // 0.00123 has e = -3, so two zeros go between the point and the digits 123.
    for (int k = 0; k < -e - 1; ++k) *o++ = '0';
    std::memcpy(o, digits, static_cast<size_t>(n));
    o += n;
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<size_t>(n - 1));
      o += n - 1;
    }
    *o++ = 'e';
    if (e < 0) *o++ = '-';
    o = put_decimal(o, static_cast<uint32_t>(e < 0 ? -e : e));
  }
  *o = 0;
  return static_cast<int32_t>(o - out);
}

double read_number(const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return 0.0;
  const char* p = bytes;
  const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
  const char* end = zero != nullptr ? static_cast<const char*>(zero) : bytes + length;

  bool negative = false;
  while (p < end && (*p == '-' || *p == '+' || is_blank(*p))) {
    // Each minus flips the sign, so --5 reads as 5.
    if (*p == '-') negative = !negative;
    ++p;
  }

  // Hexadecimal and binary give the bare value: the sign is not applied.
  if (p < end && (*p == '$' || *p == '%')) {
    const bool hex = *p == '$';
    ++p;
    while (p < end && is_blank(*p)) ++p;
    double value = 0.0;
    if (hex) {
      // Accumulating in a double lets long digit runs grow without integer wraparound.
      for (int d; p < end && (d = hex_digit(*p)) >= 0; ++p) value = value * 16 + d;
    } else {
      for (; p < end && (*p == '0' || *p == '1'); ++p) value = value * 2 + (*p - '0');
    }
    return value;
  }

  double value = 0.0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  if (p < end && (*p == '.' || *p == ',')) {
    ++p;
    double unit = 1.0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      unit *= 10;
      // Dividing by the whole power rounds each quotient once, where repeated multiplication by
      // 0.1 would build up error.
      value += (*p - '0') / unit;
    }
  }

  while (p < end && is_blank(*p)) ++p;
  if (p < end && (*p == 'E' || *p == 'e')) {
    ++p;
    bool exp_negative = false;
    while (p < end && (*p == '-' || *p == '+' || is_blank(*p))) {
      if (*p == '-') exp_negative = !exp_negative;
      ++p;
    }
    // Saturates instead of wrapping: every exponent from 511 up acts as 511.
    int32_t exponent = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      // Below the guard the next value is at most 999999999, which fits int32_t.
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent != 0) {
      const double* powers = exp_negative ? kDown : kUp;
      for (int k = 0; k < 9; ++k) {
        if (exponent >= kSteps[k]) {
          value *= powers[k];
          exponent -= kSteps[k];
        }
      }
    }
  }

  // Digits before the # are already read, so 1#INF arrives here with value 1 and a bare #INF with
  // 0.
  if (end - p >= 4 && std::memcmp(p, "#INF", 4) == 0 && (value == 1.0 || value == 0.0)) {
    value = std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

double text_to_number(const Text& text) { return read_number(text.data(), text.length()); }

}  // namespace velmo

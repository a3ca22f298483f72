/*
 * Turns doubles into text and back, with one pair of functions chosen at compile time. The
 * fallback writer searches for a digit count with snprintf and strtod, then builds both layouts
 * from those digits. Both readers accept a text only if the whole of it was consumed.
 */
#include "values/decimal_chars.hpp"

#include <charconv>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace velmo {

#if defined(__cpp_lib_to_chars)

std::string shortest_decimal(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

bool read_decimal(std::string_view s, double& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // For "12x" the result is false, yet out already holds 12.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

#else

// The fewest significant digits that read back as d, then the shorter of the two layouts.
std::string shortest_decimal(double d) {
  char buf[64];
  int p = 1;
  // Seventeen significant digits identify any double, so p = 17 needs no test.
  for (; p < 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::snprintf(buf, sizeof buf, "%.*e", p - 1, d);
  std::string e(buf);
  std::string sign;
  if (e[0] == '-') {
    sign = "-";
    e.erase(0, 1);
  }
  const size_t epos = e.find('e');
  std::string digits;
  for (size_t i = 0; i < epos; ++i)
    if (e[i] != '.') digits += e[i];
  const int exp = std::atoi(e.c_str() + epos + 1);
  // Scientific: d[.ddd]e+XX with at least two exponent digits.
  std::string sci = digits.substr(0, 1);
  if (digits.size() > 1) sci += "." + digits.substr(1);
  char xbuf[16];
  std::snprintf(xbuf, sizeof xbuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  sci += xbuf;
  std::string fixed;
  const int n = int(digits.size());
  // For 1500 the digits are "15" and exp is 3, so two zeros are appended; "1500" then beats
  // "1.5e+03".
  if (exp >= n - 1) fixed = digits + std::string(size_t(exp - n + 1), '0');
  else if (exp >= 0) fixed = digits.substr(0, size_t(exp + 1)) + "." + digits.substr(size_t(exp + 1));
  else fixed = "0." + std::string(size_t(-exp - 1), '0') + digits;
  if (d == 0) fixed = "0";
  return sign + (sci.size() < fixed.size() ? sci : fixed);
}

bool read_decimal(std::string_view s, double& out) {
  if (s.empty() || s[0] == '+' || s[0] == ' ' || s[0] == '\t') return false;
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(s);
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it.
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  // strtod also reads hexadecimal floats, which the source form does not use.
  if (end != copy.c_str() + copy.size() || copy.find_first_of("xX") != std::string::npos ||
      errno == ERANGE)
    return false;
  out = v;
  return true;
}

#endif

}  // namespace velmo

// Number <-> Text conversions of the language.
//
// Formatting gives at most 15 significant digits, plain notation for decimal
// exponents -3..14 and "e" notation otherwise ("1#INF" for infinity, "0" for
// zero and NaN). Reading accepts leading signs and blanks, "$" hexadecimal,
// "%" binary, "." or "," as the decimal point and an "e" exponent; it never
// fails (no digits give 0).
#pragma once

#include <cstdint>

namespace velmo {

class Text;

// Longest formatting: "-d.dddddddddddddde-ddd" is 22 bytes.
inline constexpr int kNumberTextCapacity = 32;

// Writes the text of x to out (kNumberTextCapacity bytes, zero-terminated);
// returns its length.
int32_t format_number(double x, char* out);

// Reads a Number from bytes[0..length), stopping at the first zero byte.
double read_number(const char* bytes, int32_t length);
double text_to_number(const Text& text);

}  // namespace velmo

// Numbers in the source form: the shortest decimal text that reads back as the same
// double, and reading such a text. std::to_chars and std::from_chars where the C++ library
// has them for doubles; otherwise the same results through the C library.
#pragma once
#include <string>
#include <string_view>

namespace velmo {

// The shortest text that reads back as d, in plain or "e" notation, whichever is shorter
// (plain on a tie), as std::to_chars(d) writes it. d is finite.
std::string shortest_decimal(double d);

// Reads all of `s` as a decimal number (no leading blanks or '+'); false when it is not one.
bool read_decimal(std::string_view s, double& out);

}  // namespace velmo

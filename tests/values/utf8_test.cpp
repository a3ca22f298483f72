/*
 * Decodes fixed byte strings with utf8_next and compares the characters, then sends single
 * characters through utf8_put and back. utf8_next takes the position by reference and moves it on,
 * so a caller repeats it until the position reaches the size; damaged input yields -1 and reading
 * continues behind it.
 */
#include "values/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

// Each input read to its end: the characters (-1 for a damaged piece), so that the number
// of substitutions shows where each damaged piece ends.
std::vector<int32_t> read_all(const std::string& s) {
  std::vector<int32_t> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0;
  while (i < int32_t(s.size())) out.push_back(utf8_next(p, i, int32_t(s.size())));
  return out;
}

TEST(Utf8, ReadsCharactersAndCountsEachDamagedPieceOnce) {
  struct Case {
    const char* what;
    std::string in;
    std::vector<int32_t> chars;
  };
  // E0 80 already fails at its second byte, so E0, 80 and AF give -1 each. E2 82 is a valid start,
  // so it counts once and x is still read. The literal before "b" is split because \x would take b
  // as another hex digit.
  const Case cases[] = {
      {"ASCII", "az", {'a', 'z'}},
      {"every length", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
      {"the edges", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", {0x80, 0xFFFF, 0x10FFFF}},
      {"a stray trail byte", "a\x80" "b", {'a', -1, 'b'}},
      {"overlong two bytes", "\xC0\xAF", {-1, -1}},
      {"overlong three bytes", "\xE0\x80\xAF", {-1, -1, -1}},
      {"a surrogate", "\xED\xA0\x80", {-1, -1, -1}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {-1, -1, -1, -1}},
      {"no such lead", "\xF5\xFF", {-1, -1}},
      {"cut short, then ASCII", "\xE2\x82" "x", {-1, 'x'}},
      {"cut short at the end", "\xF0\x9F\x98", {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.in), c.chars) << c.what;
}

TEST(Utf8, WritesWhatItReads) {
  // The values sit on both sides of the points where the encoded length changes, such as 7F and
  // 80; four bytes hold the longest form.
  for (uint32_t c : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
    char buf[4];
    const int n = utf8_put(c, buf);
    int32_t i = 0;
    EXPECT_EQ(utf8_next(reinterpret_cast<const uint8_t*>(buf), i, n), int32_t(c)) << c;
    EXPECT_EQ(i, n) << c;
  }
}

}  // namespace
}  // namespace velmo

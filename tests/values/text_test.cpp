/*
 * Exercises Text, a reference-counted byte string with an explicit length, through construction,
 * reading, modification and concatenation. Copies share one object until one of them is modified,
 * which then gets an object of its own; the serial attached to an object falls back to -1 on such
 * a change. Many inputs contain zero bytes because some operations work on the full length while
 * others stop at the first zero, and the tables record which does which.
 */
#include "values/text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "values/codepage.hpp"

namespace velmo {
namespace {

using namespace std::string_literals;

// Input with a zero byte inside needs the s suffix: a plain literal would be measured up to its
// first zero.
Text T(std::string_view s) { return Text::from_string(s); }
std::string S(const Text& t) { return std::string(t.view()); }

TEST(TextConstruction, FromBytes) {
  // With length 5 the inner zero is kept; with -1 the length is measured and the text ends at
  // "ab".
  const char raw[] = "ab\0cd";
  EXPECT_EQ(S(Text::from_bytes(raw, 5)), "ab\0cd"s);
  EXPECT_EQ(S(Text::from_bytes(raw, -1)), "ab");
  const Text null_text = Text::from_bytes(nullptr, 7);
  EXPECT_EQ(null_text.length(), 0);
  EXPECT_FALSE(null_text.same_object(Text()));  // a text of its own
  EXPECT_EQ(null_text.serial(), -1);
  EXPECT_EQ(Text::from_bytes(raw, 5).data()[5], 0);  // terminated
  EXPECT_EQ(S(Text::from_cstr("hello")), "hello");
  EXPECT_EQ(S(Text::from_byte(0)), "\0"s);
}

TEST(TextConstruction, IntegerAndHex) {
  // INT32_MIN is included because its magnitude does not fit in an int32_t, so plain negation
  // would overflow.
  const std::pair<int32_t, const char*> ints[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {100, "100"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (auto [n, text] : ints) EXPECT_EQ(S(Text::from_int(n)), text) << n;
  const std::pair<uint32_t, const char*> hexes[] = {
      {0, "00000000"}, {255, "000000FF"}, {0xDEADBEEF, "DEADBEEF"}, {0x0123ABCD, "0123ABCD"},
  };
  for (auto [n, text] : hexes) EXPECT_EQ(S(Text::from_hex(n)), text) << n;
  // One handle takes all the assignments in turn, so each must replace the former content
  // completely.
  Text t;
  t.assign_int(-42);
  EXPECT_EQ(S(t), "-42");
  t.assign_hex(16);
  EXPECT_EQ(S(t), "00000010");
  t.assign_number(0.5);
  EXPECT_EQ(S(t), "0.5");
  t.assign_byte('q');
  EXPECT_TRUE(t.is_byte('q'));
  t.assign_bytes("zz");
  EXPECT_EQ(S(t), "zz");
}

TEST(TextReading, BytesAndSearch) {
  // Seven bytes, indexes 0 to 6. A result of 0 from byte_at can mean a real zero byte, as at 3, or
  // an index out of range, as at 7 and -1.
  const Text t = T("abc\0abc"s);
  EXPECT_EQ(t.byte_at(0), 'a');
  EXPECT_EQ(t.byte_at(3), 0);
  EXPECT_EQ(t.byte_at(7), 0);
  EXPECT_EQ(t.byte_at(-1), 0);
  EXPECT_EQ(t.last_byte(), 'c');
  EXPECT_EQ(Text().last_byte(), 0);

  struct Case {
    std::string hay, needle;
    int32_t at;
  };
  // Longer needles are searched over the full length, so "cd" is found behind the zero byte where
  // "c" alone is not. An empty needle is found at 0, even in an empty text.
  const Case finds[] = {
      {"hello", "", 0},         {"hello", "l", 2},        {"hello", "lo", 3},
      {"hello", "x", -1},       {"hello", "hello!", -1},  {"ab\0cd"s, "c", -1},  // one byte: before the zero only
      {"ab\0cd"s, "cd", 3},     {"ab\0cd"s, "b\0c"s, 1},  {"", "", 0},
  };
  for (const Case& c : finds) EXPECT_EQ(T(c.hay).find(T(c.needle)), c.at) << c.hay << "/" << c.needle;

  EXPECT_EQ(t.find_byte('b'), 1);
  EXPECT_EQ(t.find_byte('z'), -1);
  EXPECT_EQ(t.find_byte(0), -1);
  EXPECT_EQ(T("x\0ay"s).find_byte('a'), -1);
  // Searching from the end covers the full length, unlike find_byte: it reaches the second a at 4
  // and finds the zero itself at 3.
  EXPECT_EQ(t.find_last_byte('a'), 4);
  EXPECT_EQ(t.find_last_byte(0), 3);
  EXPECT_EQ(t.find_last_byte('q'), -1);
}

TEST(TextReading, LeftRightMiddle) {
  const Text t = T("abcdef");
  struct Case {
    int32_t a, b;
    const char* left;
    const char* right;
    const char* middle;  // middle(a, b)
  };
  // A negative start counts as 0 without shortening the count, so middle(-4, 2) is "ab". A count
  // beyond the end is cut off, and a negative one gives an empty text.
  const Case cases[] = {
      {0, 0, "", "", ""},         {2, 3, "ab", "ef", "cde"},       {-4, 2, "", "", "ab"},
      {6, 1, "abcdef", "abcdef", ""}, {9, 9, "abcdef", "abcdef", ""}, {3, 99, "abc", "def", "def"},
      {1, -2, "a", "f", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(t.left(c.a)), c.left) << c.a;
    EXPECT_EQ(S(t.right(c.a)), c.right) << c.a;
    EXPECT_EQ(S(t.middle(c.a, c.b)), c.middle) << c.a << "," << c.b;
  }
  const Text whole = t.left(6);
  EXPECT_FALSE(whole.same_object(t));  // a new text
  EXPECT_EQ(T("ab\0cd"s).middle(1, 3).view(), "b\0c"s);
}

TEST(TextReading, Lines) {
  struct Case {
    std::string text;
    int32_t count;
    std::vector<std::string> lines;  // lines 0, 1, 2, ...
  };
  const Case cases[] = {
      {"", 0, {"", ""}},
      {"a", 1, {"a", ""}},
      {"one\r\ntwo", 2, {"one", "two", ""}},
      {"one\r\n", 1, {"one", "", ""}},
      {"\r\n\r\n", 2, {"", "", ""}},
      {"a\nb\rc", 1, {"a\nb\rc", ""}},
      {"a\r\nb\0\r\nc"s, 2, {"a", "b\0"s, "c", ""}},  // the count stops at the zero byte
  };
  for (const Case& c : cases) {
    const Text t = T(c.text);
    EXPECT_EQ(t.line_count(), c.count) << c.text;
    for (size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_EQ(S(t.line(static_cast<int32_t>(k))), c.lines[k]) << c.text << " line " << k;
    }
    EXPECT_EQ(S(t.line(-3)), c.lines[0]);
  }
}

TEST(TextReading, Equality) {
  EXPECT_TRUE(T("abc") == T("abc"));
  EXPECT_FALSE(T("abc") == T("abd"));
  // The length takes part in the comparison, so a trailing zero byte makes a difference.
  EXPECT_FALSE(T("ab") == T("ab\0"s));
  EXPECT_TRUE(T("abc").equal_bytes("abc"));
  EXPECT_FALSE(T("ab\0c"s).equal_bytes("ab"));
  EXPECT_TRUE(Text().equal_bytes(""));
  EXPECT_TRUE(T("x").is_byte('x'));
  EXPECT_FALSE(T("xx").is_byte('x'));
  // An empty text has a last_byte of 0 too, but is_byte also requires a length of one.
  EXPECT_FALSE(Text().is_byte(0));
}

TEST(TextModification, CopyOnWriteLeavesOtherHoldersAlone) {
  Text a = T("shared");
  // Set before the copy so that both handles share the serial; the append through b must then
  // leave 12 with a.
  a.set_serial(12);
  Text b = a;
  EXPECT_EQ(a.use_count(), 2);
  b.append_byte('!');
  EXPECT_EQ(S(a), "shared");
  EXPECT_EQ(a.serial(), 12);
  EXPECT_EQ(S(b), "shared!");
  EXPECT_EQ(b.serial(), -1);
  EXPECT_EQ(a.use_count(), 1);

  // The unchanged address proves that a sole holder is not copied.
  const TextObject* before = a.object();
  a.make_unique();  // held once: in place, but the serial goes
  EXPECT_EQ(a.object(), before);
  EXPECT_EQ(a.serial(), -1);

  Text e;
  e.append_byte('z');  // never writes the empty text
  EXPECT_EQ(Text().length(), 0);
  EXPECT_EQ(S(e), "z");
}

TEST(TextModification, SerialOnTheEmptyTextGetsAnObjectOfItsOwn) {
  Text t;
  // Setting a serial counts as a write: done on the shared empty object, it would show up in each
  // other empty text.
  t.set_serial(3);
  EXPECT_EQ(t.serial(), 3);
  EXPECT_EQ(Text().serial(), -1);
}

TEST(TextModification, AppendsAndSerial) {
  Text t = T("ab");
  t.set_serial(5);
  // A count of zero or less returns before the text is made unique, so the serial survives.
  // Appending an empty Text does not take that way out.
  t.append_bytes("zz", 0);
  t.append_bytes("zz", -1);
  EXPECT_EQ(t.serial(), 5);  // nothing appended, untouched
  t.append(Text());
  EXPECT_EQ(t.serial(), -1);  // every other append makes it unique
  EXPECT_EQ(S(t), "ab");

  t.append(T("c\0d"s));
  t.append_bytes("efg", 2);
  t.append_byte(0);
  t.append_cstr("hi");
  const char16_t units[] = {u'J', u'K', 0};
  // -1 takes the units up to the zero, "JK"; the count 1 then takes "J" alone.
  t.append_utf16(units, -1);
  t.append_utf16(units, 1);
  EXPECT_EQ(S(t), "abc\0def\0hiJKJ"s);
  EXPECT_EQ(t.data()[t.length()], 0);

  Text self = T("xy");
  // Source and target are the same buffer here, and below the source points into the target.
  // Growing may move that buffer, so the bytes must still be readable when they are copied.
  self.append(self);
  EXPECT_EQ(S(self), "xyxy");
  Text own = T("abcdef");
  own.append_bytes(own.data() + 1, 3);
  EXPECT_EQ(S(own), "abcdefbcd");
}

TEST(TextModification, DigitAppends) {
  struct Case {
    int32_t n;
    const char* two;
    const char* space;
    const char* four;
  };
  // The two-digit forms take the low byte as a signed number and clamp it to 0..99: 9999 is 39 *
  // 256 + 15 and gives "15", 128 becomes -128 and gives "00". The four-digit form does the same
  // with 16 bits and 0..9999: 40000 becomes -25536 and gives "0000".
  const Case cases[] = {
      {0, "00", " 0", "0000"},     {5, "05", " 5", "0005"},     {42, "42", "42", "0042"},
      {99, "99", "99", "0099"},    {100, "99", "99", "0100"},   {127, "99", "99", "0127"},
      {128, "00", " 0", "0128"},   {-1, "00", " 0", "0000"},    {256 + 7, "07", " 7", "0263"},
      {9999, "15", "15", "9999"},  {10000, "16", "16", "9999"}, {40000, "64", "64", "0000"},
      {65536 + 12, "12", "12", "0012"},
  };
  for (const Case& c : cases) {
    Text two, space, four;
    two.append_two_digits(c.n);
    space.append_two_digits_space(c.n);
    four.append_four_digits(c.n);
    EXPECT_EQ(S(two), c.two) << c.n;
    EXPECT_EQ(S(space), c.space) << c.n;
    EXPECT_EQ(S(four), c.four) << c.n;
  }
}

TEST(TextModification, Erase) {
  struct Case {
    int32_t i, n;
    const char* result;
  };
  // A negative start is moved to 0 with the count unchanged, so (-5, 2) removes "ab". A count past
  // the end is cut off; a start at the end or a negative count removes nothing.
  const Case cases[] = {
      {1, 2, "adef"}, {0, 99, ""}, {-5, 2, "cdef"}, {4, 9, "abcd"}, {6, 1, "abcdef"}, {2, -1, "abcdef"},
  };
  for (const Case& c : cases) {
    Text t = T("abcdef");
    t.erase(c.i, c.n);
    EXPECT_EQ(S(t), c.result) << c.i << "," << c.n;
  }
  Text kept = T("abc");
  kept.set_serial(9);
  kept.erase(3, 5);
  EXPECT_EQ(kept.serial(), 9);  // deleting nothing leaves the text untouched
  Text zero = T("a\0bc\0d"s);
  zero.erase(2, 1);
  EXPECT_EQ(zero.view(), "a\0c\0d"s);
}

TEST(TextModification, TrimSetLengthAndNumbered) {
  Text t = T("\0 \t\x01x y\t \0"s);
  t.trim_left();
  EXPECT_EQ(t.view(), "\0 \t\x01x y\t \0"s);  // a zero byte is not trimmed on the left
  // Blanks, tabs and the byte 1 go on the left, and on the right zero bytes go as well; the space
  // between x and y stays.
  t = T(" \t\x01x y\t \0\0"s);
  t.trim_left();
  t.trim_right();
  EXPECT_EQ(S(t), "x y");

  Text s = T("abcdef");
  s.set_length(3);
  EXPECT_EQ(S(s), "abc");
  // Growing promises the old three bytes and a terminator; what bytes 3 and 4 hold is left open
  // here.
  s.set_length(5);
  EXPECT_EQ(s.length(), 5);
  EXPECT_EQ(s.left(3).view(), "abc");
  EXPECT_EQ(s.data()[5], 0);
  s.set_length(-2);
  EXPECT_EQ(s.length(), 0);

  struct Case {
    const char* text;
    int32_t n;
    const char* result;
  };
  // Trailing digits and blanks are stripped first, so "a1 2\t" shrinks to "a" before " 2" is
  // added. In these rows 0 and 1 add no number, and a name with nothing left becomes "#". Digits
  // inside a name, as in "x9y", stay.
  const Case cases[] = {
      {"Sprite 12", 3, "Sprite 3"}, {"Sprite", 1, "Sprite"}, {"Sprite 7", 0, "Sprite"},
      {"123", 0, "#"},             {"a1 2\t", 2, "a 2"},    {"", 5, "# 5"},
      {"x9y", 10, "x9y 10"},
  };
  for (const Case& c : cases) {
    Text n = T(c.text);
    n.numbered(c.n);
    EXPECT_EQ(S(n), c.result) << c.text << " " << c.n;
  }
}

TEST(TextModification, EmbeddedZeroKeepsTheFullLength) {
  // Appending, erasing and cutting count bytes and carry the zeros along, while the case mapping
  // further down ends at the first one.
  Text t = T("ab\0cd"s);
  t.append(T("\0e"s));
  EXPECT_EQ(t.length(), 7);
  t.erase(0, 1);
  EXPECT_EQ(t.view(), "b\0cd\0e"s);
  EXPECT_EQ(t.middle(1, 4).view(), "\0cd\0"s);
  t.upper();
  EXPECT_EQ(t.view(), "B\0cd\0e"s);  // only before the first zero byte
  Text u = T("XY\0Z"s);
  u.lower();
  EXPECT_EQ(u.view(), "xy\0Z"s);
}

TEST(TextModification, AppendingToAnUnsharedTextIsAmortised) {
  Text t;
  int reallocations = 0;
  // No real capacity is -1, so the first allocation is counted too. Doubling needs about 17 steps
  // to reach 100000; growth by a small fixed amount would far exceed the limit of 20.
  int32_t capacity = -1;
  for (int k = 0; k < 100000; ++k) {
    t.append_byte(static_cast<uint8_t>('a' + k % 26));
    if (t.object()->capacity != capacity) {
      capacity = t.object()->capacity;
      ++reallocations;
    }
  }
  EXPECT_EQ(t.length(), 100000);
  EXPECT_LE(reallocations, 20);
  EXPECT_EQ(t.byte_at(99999), 'a' + 99999 % 26);
  EXPECT_EQ(t.use_count(), 1);
}

TEST(TextConcatenation, NewTexts) {
  // The second text begins with a zero byte, so a sum built with C string functions would lose it
  // and the c.
  const Text a = T("ab");
  const Text b = T("\0c"s);
  EXPECT_EQ((a + b).view(), "ab\0c"s);
  EXPECT_EQ(S(a + "xy"), "abxy");
  EXPECT_EQ(S(a + static_cast<const char*>(nullptr)), "ab");
  EXPECT_EQ(S(concat('>', a)), ">ab");
  EXPECT_EQ(S(concat(a, '<')), "ab<");
  EXPECT_EQ(S(a), "ab");
  // None of the results may keep a hold on the operand.
  EXPECT_EQ(a.use_count(), 1);
}

}  // namespace
}  // namespace velmo

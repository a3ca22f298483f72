/*
 * Runs text routines on hand-built expressions and checks the bytes they produce, and in places
 * whether the result shares its object with the Text list. Texts are pushed into the engine's list
 * and items refer to them by index, so what an item yields depends on the entry at the time it
 * runs. eval_text starts from a fresh Text and returns it; the last test calls run_text itself in
 * order to pass a slot that is already filled. The fixture sets the code page before each test,
 * since case conversion of bytes above 127 depends on it.
 */
#include "expr/text_functions.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "expr_test_util.hpp"
#include "values/codepage.hpp"

namespace velmo::test {
namespace {

using namespace velmo::expr;
using namespace std::string_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies by length, so zero bytes and what follows them take part in the comparisons.
std::string S(const Text& t) { return std::string(t.view()); }

class TextFunctionTest : public ExprTest {
 protected:
  void SetUp() override {
    // Empties the probe log, which the order tests compare as a whole.
    ExprTest::SetUp();
    set_text_code_page(1252, 9);
  }
};

TEST_F(TextFunctionTest, ConstantReadsItsTextListEntry) {
  const int32_t entry = e.values.texts.push(Text::from_string("hello"));
  const Items code = {item(R(text_const), entry)};
  const Text got = eval_text(e, code);
  EXPECT_EQ(S(got), "hello");
  EXPECT_TRUE(got.same_object(e.values.texts.element(entry)));  // shared, not copied
  // A language switch replaces the entry; the same item then reads the new text.
  e.values.texts.set(entry, Text::from_string("hallo"));
  // The item holds just the index, so nothing in the code array has to change.
  EXPECT_EQ(S(eval_text(e, code)), "hallo");
  EXPECT_EQ(S(eval_text(e, {item(R(text_const), 999)})), "");  // outside the list
}

TEST_F(TextFunctionTest, Concatenation) {
  EXPECT_EQ(S(eval_text(e, list(R(text_add), R(text_add1), {text(e, "ab"), text(e, ""), text(e, "c"),
                                                              text(e, "de")}))),
            "abcde");
  EXPECT_EQ(S(eval_text(e, list(R(text_add), R(text_add1), {text(e, "a\0b"s), text(e, "\0"s)}))), "a\0b\0"s);
  // One operand passes through: the same object, no copy.
  const Items one = list(R(text_add), R(text_add1), {text(e, "solo")});
  const Text got = eval_text(e, one);
  // Item 0 is the operator and item 1 its operand, whose parameter is the Text list index.
  EXPECT_TRUE(got.same_object(e.values.texts.element(one[1].param)));
  // The result is a text of its own: the operand's holder keeps its bytes and serial.
  Text held = Text::from_string("x");
  held.set_serial(7);
  const int32_t entry = e.values.texts.push(held);
  // Adding an empty text leaves the bytes the same, so only the serial shows that a new text was
  // made: -1 instead of the 7 on the list entry.
  const Text joined = eval_text(e, list(R(text_add), {{item(R(text_const), entry)}, text(e, "")}));
  EXPECT_EQ(S(joined), "x");
  EXPECT_EQ(joined.serial(), -1);
  EXPECT_EQ(e.values.texts.element(entry).serial(), 7);
}

TEST_F(TextFunctionTest, ConcatenationRunsOperandsInOrder) {
  int32_t a = 0, b = 0, c = 0;
  const Items code = list(R(text_add), {probe_text_item(e, "1", a), probe_text_item(e, "2", b),
                                        probe_text_item(e, "3", c)});
  EXPECT_EQ(S(eval_text(e, code)), "123");
  EXPECT_EQ(probe_log(), (std::vector<int32_t>{a, b, c}));
}

TEST_F(TextFunctionTest, Parts) {
  const struct {
    const char* what;
    AnyRoutine fn;
    std::vector<double> numbers;
    std::string text;
    std::string want;
  } cases[] = {
      {"left 1", R(text_left), {1}, "hello", "h"},
      {"left 3", R(text_left), {3}, "hello", "hel"},
      {"left 0", R(text_left), {0}, "hello", ""},
      {"left -2", R(text_left), {-2}, "hello", ""},
      {"left 9", R(text_left), {9}, "hello", "hello"},
      {"left 2.5", R(text_left), {2.5}, "hello", "he"},
      {"left 3.5", R(text_left), {3.5}, "hello", "hell"},
      {"left NaN", R(text_left), {kNaN}, "hello", ""},
      {"from 0", R(text_from), {0}, "hello", "hello"},
      {"from -4", R(text_from), {-4}, "hello", "hello"},
      {"from 2", R(text_from), {2}, "hello", "llo"},
      {"from 5", R(text_from), {5}, "hello", ""},
      {"from 50", R(text_from), {50}, "hello", ""},
      {"mid 0 1", R(text_mid), {0, 1}, "hello", "h"},
      {"mid 3 10", R(text_mid), {3, 10}, "hello", "lo"},
      {"mid 1 3", R(text_mid), {1, 3}, "hello", "ell"},
      {"mid -2 2", R(text_mid), {-2, 2}, "hello", "he"},
      {"mid 2 -1", R(text_mid), {2, -1}, "hello", ""},
      {"mid 9 2", R(text_mid), {9, 2}, "hello", ""},
      {"mid 1 2 zero", R(text_mid), {1, 2}, "a\0bc"s, "\0b"s},
      {"line 0", R(text_line), {0}, "a\r\nb", "a"},
      {"line 1", R(text_line), {1}, "a\r\nb", "b"},
      {"line 2", R(text_line), {2}, "a\r\nb", ""},
      {"line -1", R(text_line), {-1}, "a\r\nb", "a"},
      {"line 1 of a CRLF", R(text_line), {1}, "a\r\n", ""},
      {"line 0 plain", R(text_line), {0}, "abc", "abc"},
  };
  for (const auto& c : cases) {
    std::vector<Items> operands;
    for (double n : c.numbers) operands.push_back(num(n));
    // The text goes last because these routines read their number parameters first.
    operands.push_back(text(e, c.text));
    EXPECT_EQ(S(eval_text(e, apply(c.fn, operands))), c.want) << c.what;
  }
}

TEST_F(TextFunctionTest, ParametersRunBeforeTheText) {
  int32_t entry = 0;
  EXPECT_EQ(S(eval_text(e, apply(R(text_mid), {probe(1), probe(2), probe_text_item(e, "hello", entry)}))), "el");
  EXPECT_EQ(probe_log(), (std::vector<int32_t>{1, 2, entry}));
}

// `ref` and `other` lead to the same text, so a conversion done in place would show in the list
// entry or in the second holder.
TEST_F(TextFunctionTest, CaseConversionChangesOnlyTheResult) {
  const int32_t entry = e.values.texts.push(Text::from_string("MiXed \xC9t\xE9"));
  Text other = e.values.texts.element(entry);  // a second holder of the same text
  const Items ref = {item(R(text_const), entry)};
  EXPECT_EQ(S(eval_text(e, apply(R(text_upper), {ref}))), "MIXED \xC9T\xC9");
  EXPECT_EQ(S(eval_text(e, apply(R(text_lower), {ref}))), "mixed \xE9t\xE9");
  EXPECT_EQ(S(e.values.texts.element(entry)), "MiXed \xC9t\xE9");
  EXPECT_EQ(S(other), "MiXed \xC9t\xE9");
  // Only the bytes before a zero byte are converted.
  EXPECT_EQ(S(eval_text(e, apply(R(text_upper), {text(e, "ab\0cd"s)}))), "AB\0cd"s);
}

// A character takes the low byte of the rounded number: 321 - 256 = 65, "A". Two-digit texts are
// clamped to 0 through 99. Hex shows the low 32 bits in eight digits, so 2^32 + 16 gives 00000010,
// and 1e30, too large for 64 bits, gives zeros.
TEST_F(TextFunctionTest, TextsFromNumbers) {
  const struct {
    const char* what;
    AnyRoutine fn;
    double x;
    std::string want;
  } cases[] = {
      {"format 7", R(text_format), 7, "7"},
      {"format -2.5", R(text_format), -2.5, "-2.5"},
      {"format 1/3", R(text_format), 1.0 / 3, "0.333333333333333"},
      {"format NaN", R(text_format), kNaN, "0"},
      {"char 65", R(char_text), 65, "A"},
      {"char 0", R(char_text), 0, "\0"s},
      {"char 321", R(char_text), 321, "A"},
      {"char -1", R(char_text), -1, "\xFF"},
      {"char 65.5", R(char_text), 65.5, "B"},  // ties to even: 66
      {"2digits 7", R(text_2digits), 7, "07"},
      {"2digits 0", R(text_2digits), 0, "00"},
      {"2digits 42", R(text_2digits), 42, "42"},
      {"2digits -5", R(text_2digits), -5, "00"},
      {"2digits 100", R(text_2digits), 100, "99"},
      {"2digits 1000", R(text_2digits), 1000, "99"},  // beyond a byte: still 99
      {"2digits 8.5", R(text_2digits), 8.5, "08"},
      {"2digits NaN", R(text_2digits), kNaN, "00"},
      {"hex -1", R(text_hex), -1, "FFFFFFFF"},
      {"hex 255", R(text_hex), 255, "000000FF"},
      {"hex 2^32+16", R(text_hex), 4294967312.0, "00000010"},
      {"hex 1e30", R(text_hex), 1e30, "00000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(eval_text(e, apply(c.fn, {num(c.x)}))), c.want) << c.what;
}

TEST_F(TextFunctionTest, FixedTexts) {
  EXPECT_EQ(S(eval_text(e, apply(R(text_crlf), {}))), "\r\n");
  // Starts filled, because a routine that wrote nothing would still look right with the fresh Text
  // of eval_text.
  Text slot = Text::from_string("old");
  const Items empty = apply(R(text_empty), {});
  // The engine keeps a bare pointer to the items, so `empty` is a named variable that outlives the
  // run.
  e.exec.items = empty.data();
  e.exec.pc = 0;
  run_text(e, slot);  // releases what the slot held
  EXPECT_TRUE(slot.empty());
}

}  // namespace
}  // namespace velmo::test

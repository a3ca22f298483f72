/*
 * Builds comparison and logic expressions as item arrays, runs them through eval_logic, and checks
 * the truth value and, in many tests, which operands ran. Operands that log themselves go into
 * list(), whose skips let a routine that has already decided jump to the end of its list;
 * eval_logic then checks that the pointer landed there. The probe log is one static vector shared
 * by the whole program: the fixture empties it before each test, and loops that compare it empty
 * it again for each row. The text tests also set a code page first, because their ordering depends
 * on it.
 */
#include "expr/logic_functions.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "expr/number_functions.hpp"
#include "expr_test_util.hpp"
#include "values/codepage.hpp"

namespace velmo::test {
namespace {

using namespace velmo::expr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The log keeps values truncated to int32_t, so operands should be whole numbers: {2, 2, 3, 9}
// stopped at the third leaves 2, 2, 3.
std::vector<Items> probes(std::initializer_list<double> xs) {
  std::vector<Items> out;
  for (double x : xs) out.push_back(probe(x));
  return out;
}

// `fn` handles a list of operands and `fn1` a lone one. list() swaps in `fn1` only when it is
// passed and there is exactly one operand.
struct Comparison {
  const char* name;
  AnyRoutine fn, fn1;
};
const Comparison kEq{"=", R(num_equal), R(num_equal1)};
const Comparison kNe{"<>", R(num_unequal), R(num_unequal1)};
const Comparison kGe{">=", R(num_ge), R(num_ge1)};
const Comparison kLe{"<=", R(num_le), R(num_le1)};
const Comparison kGt{">", R(num_gt), R(num_gt1)};
const Comparison kLt{"<", R(num_lt), R(num_lt1)};

using NumberComparisonTest = ExprTest;

// A NaN operand passes `=`, `<=` and `<` and fails the other three. A plain C++ comparison with 0
// would differ for `=`, `<>`, `<=` and `<`, so these rows pin how the routines phrase their tests.
TEST_F(NumberComparisonTest, SingleOperandAgainstZero) {
  const struct {
    Comparison op;
    double x;
    bool want;
  } cases[] = {
      {kEq, 0, true}, {kEq, -0.0, true}, {kEq, kNaN, true}, {kEq, 1, false}, {kEq, -1, false},
      {kNe, 0, false}, {kNe, kNaN, false}, {kNe, 2, true}, {kNe, -2, true},
      {kGe, 0, true}, {kGe, 1, true}, {kGe, -1, false}, {kGe, kNaN, false},
      {kLe, 0, true}, {kLe, -1, true}, {kLe, 1, false}, {kLe, kNaN, true},
      {kGt, 1, true}, {kGt, 0, false}, {kGt, -1, false}, {kGt, kNaN, false},
      {kLt, -1, true}, {kLt, 0, false}, {kLt, 1, false}, {kLt, kNaN, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval_logic(e, list(c.op.fn, c.op.fn1, {num(c.x)})), c.want) << c.op.name << " " << c.x;
  }
}

TEST_F(NumberComparisonTest, ChainsStopAtTheFirstFailingTest) {
  const struct {
    Comparison op;
    // An initializer_list does not own its elements. Their arrays live as long as `cases` because
    // the table is brace-initialized in place; rows held in a std::vector would be left with
    // dangling lists.
    std::initializer_list<double> operands;
    bool want;
    std::vector<int32_t> ran;  // the operands evaluated (probes log their values)
  } cases[] = {
      {kEq, {2, 2, 3, 9}, false, {2, 2, 3}},
      {kEq, {2, 2, 2}, true, {2, 2, 2}},
      {kEq, {5, 5}, true, {5, 5}},
      {kNe, {1, 2, 1}, true, {1, 2, 1}},  // each neighbour differs
      {kNe, {1, 2, 2, 7}, false, {1, 2, 2}},
      {kGe, {5, 5, 3}, true, {5, 5, 3}},
      {kGe, {5, 6, 3}, false, {5, 6}},
      {kGt, {5, 5, 3}, false, {5, 5}},
      {kGt, {5, 4, 3}, true, {5, 4, 3}},
      {kLe, {1, 1, 2}, true, {1, 1, 2}},
      {kLe, {1, 0, 2}, false, {1, 0}},
      {kLt, {1, 1, 2}, false, {1, 1}},
      {kLt, {1, 2, 3}, true, {1, 2, 3}},
      {kLt, {3, 2}, false, {3, 2}},  // failing on the last operand: nothing left to skip
  };
  for (const auto& c : cases) {
    // SetUp clears the log once per test, not per row, so without this the entries of earlier rows
    // would pile up.
    probe_log().clear();
    EXPECT_EQ(eval_logic(e, list(c.op.fn, c.op.fn1, probes(c.operands))), c.want) << c.op.name;
    EXPECT_EQ(probe_log(), c.ran) << c.op.name;
  }
}

TEST_F(NumberComparisonTest, EqualComparesWithTheFirstOperandOthersWithThePrevious) {
  // 1, 2, 1: `=` fails at 2; `<>` passes for each neighbour though 1 comes back.
  EXPECT_FALSE(eval_logic(e, list(kEq.fn, {num(1), num(2), num(1)})));
  // 5, 3, 4: against the previous operand 4 is not <= 3; against the first it would be.
  EXPECT_FALSE(eval_logic(e, list(kGe.fn, {num(5), num(3), num(4)})));
  // The same kind of list in falling order passes, since 4 <= 5 and 3 <= 4.
  EXPECT_TRUE(eval_logic(e, list(kGe.fn, {num(5), num(4), num(3)})));
}

// Any ordered comparison with NaN is false. `=`, `<=` and `<` fail only when a comparison holds,
// so they pass here; `<>`, `>=` and `>` need one to hold, so they fail. NaN may stand on either
// side.
TEST_F(NumberComparisonTest, NaNInChains) {
  const struct {
    Comparison op;
    std::initializer_list<double> operands;
    bool want;
  } cases[] = {
      {kEq, {2, kNaN}, true},   // NaN is neither less nor greater than 2
      {kEq, {kNaN, 2}, true},
      {kNe, {2, kNaN}, false},
      {kGe, {2, kNaN}, false},  // NaN <= 2 fails
      {kLe, {2, kNaN}, true},   // NaN is not less than 2
      {kGt, {2, kNaN}, false},
      {kLt, {2, kNaN}, true},   // NaN is not <= 2
      {kLt, {kNaN, 2}, true},
      {kGe, {kNaN, 2}, false},
  };
  for (const auto& c : cases) {
    std::vector<Items> ops;
    // Uses num() rather than probes(), because a probe casts its value to int32_t, which is
    // undefined for NaN.
    for (double x : c.operands) ops.push_back(num(x));
    EXPECT_EQ(eval_logic(e, list(c.op.fn, ops)), c.want) << c.op.name;
  }
}

// There is no tolerance: in doubles 0.1 + 0.2 gives 0.30000000000000004, which is not the double
// nearest 0.3.
TEST_F(NumberComparisonTest, ComparisonsAreExact) {
  const Items sum = list(R(add), {num(0.1), num(0.2)});
  EXPECT_FALSE(eval_logic(e, list(kEq.fn, {sum, num(0.3)})));
  EXPECT_TRUE(eval_logic(e, list(kNe.fn, {sum, num(0.3)})));
}

TEST_F(NumberComparisonTest, SkipPassesOverNestedOperands) {
  // = 1, 2, (3 + 4 + 5): the sum is one operand of several items and must not run.
  const Items code = list(kEq.fn, {probe(1), probe(2), list(R(add), {probe(3), probe(4), probe(5)}), probe(6)});
  // The list has 8 items and the sum starts at item 3 with skip 5, so stopping after probe(2)
  // leads to 3 + 5 = 8. Skips are relative, which is why the sum's inner ones stay valid after
  // being copied into the outer list.
  EXPECT_FALSE(eval_logic(e, code));
  EXPECT_EQ(probe_log(), (std::vector<int32_t>{1, 2}));
}

using LogicOperatorTest = ExprTest;

// Numbers the operands from 0, so the log shows positions; the truth values alone could not tell
// two operands apart.
std::vector<Items> flags(std::initializer_list<bool> xs) {
  std::vector<Items> out;
  int32_t id = 0;
  for (bool x : xs) out.push_back(probe_logic_item(x, id++));
  return out;
}

// `and` stops at the first false and `or` at the first true, but `xor` must run its whole list, as
// the last operand can still flip the result.
TEST_F(LogicOperatorTest, AndOrXorNot) {
  const struct {
    const char* name;
    AnyRoutine fn;
    std::initializer_list<bool> operands;
    bool want;
    std::vector<int32_t> ran;
  } cases[] = {
      {"and", R(logic_and), {true}, true, {0}},
      {"and", R(logic_and), {false}, false, {0}},
      {"and", R(logic_and), {true, true, true}, true, {0, 1, 2}},
      {"and", R(logic_and), {false, true, true}, false, {0}},
      {"and", R(logic_and), {true, false, true}, false, {0, 1}},
      {"and", R(logic_and), {true, true, false}, false, {0, 1, 2}},
      {"or", R(logic_or), {false}, false, {0}},
      {"or", R(logic_or), {true}, true, {0}},
      {"or", R(logic_or), {true, false, false}, true, {0}},
      {"or", R(logic_or), {false, true, false}, true, {0, 1}},
      {"or", R(logic_or), {false, false, false}, false, {0, 1, 2}},
      {"xor", R(logic_xor), {true}, true, {0}},
      {"xor", R(logic_xor), {false}, false, {0}},
      {"xor", R(logic_xor), {true, true}, false, {0, 1}},
      {"xor", R(logic_xor), {true, true, true}, true, {0, 1, 2}},
      {"xor", R(logic_xor), {false, true, false, false}, true, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    probe_log().clear();
    EXPECT_EQ(eval_logic(e, list(c.fn, flags(c.operands))), c.want) << c.name;
    EXPECT_EQ(probe_log(), c.ran) << c.name;
  }
  EXPECT_FALSE(eval_logic(e, apply(R(logic_not), {logic(true)})));
  EXPECT_TRUE(eval_logic(e, apply(R(logic_not), {logic(false)})));
  EXPECT_TRUE(eval_logic(e, apply(R(logic_true), {})));
  EXPECT_FALSE(eval_logic(e, apply(R(logic_false), {})));
}

TEST_F(LogicOperatorTest, SkippedOperandsHaveNoSideEffects) {
  // and(false, = 1 (probe 7)) and or(true, ...) must not run the comparison.
  const Items guarded = list(kEq.fn, {probe(7), num(7)});
  EXPECT_FALSE(eval_logic(e, list(R(logic_and), {logic(false), guarded, logic(true)})));
  EXPECT_TRUE(eval_logic(e, list(R(logic_or), {logic(true), guarded})));
  EXPECT_TRUE(probe_log().empty());
  // Reached when the result is not yet decided.
  EXPECT_TRUE(eval_logic(e, list(R(logic_and), {logic(true), guarded})));
  EXPECT_EQ(probe_log(), (std::vector<int32_t>{7}));
}

TEST_F(LogicOperatorTest, EarlyStopInsideAnOuterList) {
  // xor(and(false, x), true, or(true, y)): the inner stops leave the pointer at the end
  // of their own lists, so the outer list goes on with the right operands.
  const Items code = list(R(logic_xor), {list(R(logic_and), flags({false, true})), logic(true),
                                         list(R(logic_or), {logic(true), probe_logic_item(true, 9)})});
  EXPECT_FALSE(eval_logic(e, code));  // false ^ true ^ true
  // Only the first flag of the `and` runs. That flag fails, and the next one, item 3, has skip 1,
  // leading to item 4, the second operand of `xor`. The `and` item itself carries skip 7, to the
  // end of the outer list.
  EXPECT_EQ(probe_log(), (std::vector<int32_t>{0}));
}

class TextComparisonTest : public ExprTest {
 protected:
  // Collation follows the language: English in code page 1252.
  void SetUp() override {
    // The base version must still be called, as it empties the probe log.
    ExprTest::SetUp();
    set_text_code_page(1252, 9);
  }
};

// A lone text is compared with the empty text. `equal` looks at bytes and length, so case and a
// trailing zero byte count; the sv suffix keeps that zero byte in the literal.
TEST_F(TextComparisonTest, EqualAndGreater) {
  using namespace std::string_view_literals;
  const struct {
    const char* name;
    AnyRoutine fn, fn1;
    std::vector<std::string_view> operands;
    bool want;
    size_t ran;  // operands evaluated
  } cases[] = {
      {"equal", R(text_equal), R(text_equal1), {""}, true, 1},
      {"equal", R(text_equal), R(text_equal1), {"a"}, false, 1},
      {"equal", R(text_equal), R(text_equal1), {"abc", "ABC"}, false, 2},
      {"equal", R(text_equal), R(text_equal1), {"abc", "abc", "abc"}, true, 3},
      {"equal", R(text_equal), R(text_equal1), {"abc", "abc", "ab", "abc"}, false, 3},
      {"equal", R(text_equal), R(text_equal1), {"ab", "ab\0"sv}, false, 2},
      {"equal", R(text_equal), R(text_equal1), {"", ""}, true, 2},
      {"greater", R(text_greater), R(text_greater1), {""}, false, 1},
      {"greater", R(text_greater), R(text_greater1), {"x"}, true, 1},
      {"greater", R(text_greater), R(text_greater1), {"b", "a"}, true, 2},
      {"greater", R(text_greater), R(text_greater1), {"a", "b"}, false, 2},
      {"greater", R(text_greater), R(text_greater1), {"a", "a"}, false, 2},
      {"greater", R(text_greater), R(text_greater1), {"c", "b", "a"}, true, 3},
      {"greater", R(text_greater), R(text_greater1), {"c", "a", "b", "a"}, false, 3},  // b after a: fails
  };
  for (const auto& c : cases) {
    probe_log().clear();
    std::vector<Items> ops;
    int32_t entry = 0;
    for (std::string_view s : c.operands) ops.push_back(probe_text_item(e, s, entry));
    EXPECT_EQ(eval_logic(e, list(c.fn, c.fn1, ops)), c.want) << c.name << " " << c.operands[0];
    // The log holds Text list indices, not operand positions, so only the number of entries is
    // compared.
    EXPECT_EQ(probe_log().size(), c.ran) << c.name << " " << c.operands[0];
  }
}

TEST_F(TextComparisonTest, GreaterFollowsTheLanguagesCollation) {
  // Locale order, not byte order: in bytes "B" comes before "a".
  EXPECT_TRUE(eval_logic(e, list(R(text_greater), {text(e, "B"), text(e, "a")})));
  // The reverse order rules out a tie. By bytes, "B" (0x42) sorts below "a" (0x61), and both
  // expectations would flip.
  EXPECT_FALSE(eval_logic(e, list(R(text_greater), {text(e, "a"), text(e, "B")})));
}

}  // namespace
}  // namespace velmo::test

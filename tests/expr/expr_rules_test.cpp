// The rule tables through the compiler: element trees built by hand, compiled as
// expressions, then run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "exec/run.hpp"
#include "expr/logic_functions.hpp"
#include "expr/number_functions.hpp"
#include "expr/text_functions.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"

namespace velmo {

// Declared outside the unnamed namespace: inside it, this would name a different function, local
// to this file.
void install_rule_set(const RuleSet& s);

namespace {

// Element ids used below.
enum : int32_t {
  kGroup = 1, kDigit0 = 17, kEqual = 29, kAnd = 35, kOr = 36, kXor = 37, kNot = 38, kPlus = 39,
  kMinus = 40, kTimes = 41, kDivide = 42, kTextConst = 64, kTrue = 65, kFalse = 66, kRandom = 104,
  kGreater = 33, kTextEqual = 239, kTextLeft = 277, kCount = 278, kTextFrom = 279, kPosition = 280,
  kTextMid = 281, kMidPosition = 282, kMidCount = 283, kTextAdd = 285, kTextFind = 291, kSearched = 292,
  kLookFor = 293, kTextLines = 380, kSin = 90,
};

// A tree as the tests write it, before tree() flattens it. A caption of -1 means no text;
// otherwise it is a number from program_text() and has meaning only for the engine of that
// fixture.
struct Node {
  int32_t id = 0;
  std::vector<Node> kids;
  bool off = false;
  int32_t caption = -1;
};

Node N(int32_t id, std::vector<Node> kids = {}) { return Node{id, std::move(kids)}; }
// Digit elements have consecutive ids, so digit(5) is element 22. Only 0 to 9 are valid.
Node digit(int d) { return N(kDigit0 + d); }
// Works on its own copy, so a node used elsewhere in a test stays switched on.
Node off(Node n) {
  n.off = true;
  return n;
}

// Takes an expression through three stages: tree() flattens the nodes into the program,
// compile_tree() turns them into items, and number(), logic() or text_of() run those items from
// the start. The engine holds one tree and one item array at a time, so each compilation replaces
// the one before, while the random state and the text list carry over within a test.
class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_rules();
    install_rule_set({Category::number, number_function_rules()});
    install_rule_set({Category::logic, logic_function_rules()});
    install_rule_set({Category::text, text_function_rules()});
    // The table lives in the engine, and every test gets a new engine, so it has to be built each
    // time.
    build_factorial_table(e.factorial);
    set_text_code_page(1252, 9);
  }

  // A program text: Text list entry k with serial k, as the loader leaves them.
  int32_t program_text(const std::string& bytes) {
    Text t = Text::from_string(bytes);
    // Read before the push: the old length is the index the new entry will get.
    const int32_t k = e.values.texts.length();
    t.set_serial(k);
    e.values.texts.push(t);
    return k;
  }
  Node text(const std::string& bytes) {
    Node n = N(kTextConst);
    n.caption = program_text(bytes);
    return n;
  }

  // Replaces PROGRAM by the one tree and returns its root (element 0).
  int32_t tree(const Node& root) {
    // The two arrays run in parallel, one element and one record per node, so they are cleared
    // together. The text list is left alone, which keeps captions made earlier valid.
    ElementArray& p = e.program.program;
    p.el.clear();
    p.rec.clear();
    add(root, -1, false);
    return 0;
  }

  // Compiles the tree as category c from a fresh item array; false when it does not
  // compile (and then nothing may have been emitted).
  bool compile_tree(Category c, const Node& root) {
    // Cleared first, so that the emptiness check below and any test of the item count speak of
    // this compilation alone.
    e.compiler.items.clear();
    const bool ok = compile(e, c, tree(root));
    if (!ok) {
      EXPECT_TRUE(e.compiler.items.empty());
    }
    // Taken only after compiling, because the array may move while it grows. The pointer is stale
    // once the next compilation starts.
    e.exec.items = e.compiler.items.data();
    e.exec.pc = 0;
    return ok;
  }
  // A run must end just past the last item. This also holds after an early stop, where the skipped
  // operands have to be jumped over in full.
  void expect_consumed() { EXPECT_EQ(e.exec.pc, int32_t(e.compiler.items.size())); }

  double number(const Node& root) {
    if (!compile_tree(Category::number, root)) {
      ADD_FAILURE() << "does not compile";
      // NaN equals nothing, so the caller's EXPECT_EQ fails as well.
      return NAN;
    }
    const double r = run_number(e);
    expect_consumed();
    return r;
  }
  bool logic(const Node& root) {
    if (!compile_tree(Category::logic, root)) {
      // The false returned next would satisfy an EXPECT_FALSE, so this recorded failure is what
      // makes the test fail.
      ADD_FAILURE() << "does not compile";
      return false;
    }
    const bool r = run_logic(e);
    expect_consumed();
    return r;
  }
  std::string text_of(const Node& root) {
    if (!compile_tree(Category::text, root)) {
      ADD_FAILURE() << "does not compile";
      return "";
    }
    Text out;
    run_text(e, out);
    expect_consumed();
    return std::string(out.view());
  }

  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  // Must stay below the pointer: members are initialised in order of declaration, and this one
  // dereferences it.
  Engine& e = *engine;

 private:
  // Stores the tree in preorder: a node, then each child's whole subtree. For plus(1, group(2))
  // the order is plus, 1, group, 2, with parents -1, 0, 0, 2 and sizes 4, 1, 2, 1.
  void add(const Node& n, int32_t parent, bool has_next) {
    ElementArray& p = e.program.program;
    const int32_t at = p.count();
    Element el;
    el.id = n.id;
    el.caption = n.caption;
    el.flags = (n.kids.empty() ? 0 : kHasChildren) | (has_next ? kHasNext : 0) | (n.off ? kSwitchedOff : 0);
    p.el.push_back(el);
    ElementRecord r;
    r.parent = parent;
    p.rec.push_back(r);
    for (size_t k = 0; k < n.kids.size(); ++k) add(n.kids[k], at, k + 1 < n.kids.size());
    // The size includes the node itself and is known only once its descendants are stored. The
    // record is looked up by index because the pushes in between may have moved the array.
    p.rec[size_t(at)].size = p.count() - at;
  }
};

// Compared exactly, with no tolerance. Elements 113 to 120 climb from 0 in steps of a quarter of
// pi, and 633 is the full turn.
TEST_F(RulesTest, Constants) {
  const struct {
    int32_t id;
    double want;
  } cases[] = {
      {17, 0}, {18, 1}, {22, 5}, {26, 9}, {98, 3.141592653589793}, {105, 2.718281828459045}, {113, 0},
      {114, 0.7853981633974483}, {115, 1.5707963267948966}, {116, 2.356194490192345}, {117, 3.141592653589793},
      {118, 3.9269908169872414}, {119, 4.71238898038469}, {120, 5.497787143782138}, {633, 6.283185307179586},
      {634, 0.03125}, {635, -1}, {737, 4294967295.0},
  };
  for (const auto& c : cases) EXPECT_EQ(number(N(c.id)), c.want) << c.id;
}

TEST_F(RulesTest, NumberLiteralIsFoldedIntoAConstant) {
  // `num` with the characters - 2 . 5 E 1, and with the caption "-" alone.
  const Node literal = N(16, {N(10), digit(2), N(27), digit(5), N(28), digit(1)});
  EXPECT_EQ(number(literal), -25);
  // Six child elements leave one item, so no digits remain to be put together at run time.
  EXPECT_EQ(e.compiler.items.size(), 1u);
  Node minus = N(16);
  minus.caption = program_text("-");
  EXPECT_EQ(number(minus), -1);
  EXPECT_EQ(number(N(kPlus, {literal, digit(5)})), -20);
}

TEST_F(RulesTest, OperatorListsThroughTheCompiler) {
  // One operand is negated; with more, the later ones are subtracted from the first, so the next
  // line gives (9 + 1) - 3 - 2 = 5. Division follows the same pattern, with the reciprocal for a
  // single operand.
  EXPECT_EQ(number(N(kMinus, {digit(5)})), -5);
  EXPECT_EQ(number(N(kMinus, {N(kPlus, {digit(9), digit(1)}), digit(3), digit(2)})), 5);
  EXPECT_EQ(number(N(kDivide, {digit(4)})), 0.25);
  EXPECT_EQ(number(N(kDivide, {digit(1), digit(0)})), INFINITY);
  // Groups are transparent, switched-off operands and ones of another category left out.
  EXPECT_EQ(number(N(kPlus, {N(kGroup, {digit(1), digit(2)}), digit(3)})), 6);
  EXPECT_EQ(number(N(kPlus, {digit(1), off(digit(2)), digit(3)})), 4);
  // The text "7" is skipped rather than read as a number: 2 * 3 = 6.
  EXPECT_EQ(number(N(kTimes, {digit(2), text("7"), N(kGroup, {N(kGroup, {digit(3)})})})), 6);
  // A single surviving operand of `-` takes the one-operand form.
  EXPECT_EQ(number(N(kMinus, {off(digit(4)), digit(6)})), -6);
}

TEST_F(RulesTest, ElementsWithoutUsableOperandsFail) {
  // With no usable operand there is no neutral value such as 0 to fall back on; the compilation
  // fails.
  EXPECT_FALSE(compile_tree(Category::number, N(kPlus)));
  EXPECT_FALSE(compile_tree(Category::number, N(kPlus, {off(digit(1)), text("x")})));
  EXPECT_FALSE(compile_tree(Category::number, N(kSin)));
  EXPECT_FALSE(compile_tree(Category::number, N(kSin, {text("1")})));
  EXPECT_FALSE(compile_tree(Category::number, off(digit(1))));
  EXPECT_FALSE(compile_tree(Category::logic, N(kAnd, {digit(1)})));
  EXPECT_FALSE(compile_tree(Category::text, N(kTextAdd, {off(text("a"))})));
  // A failing operator in a parameter takes the parameter's default: count 1.
  EXPECT_EQ(text_of(N(kTextLeft, {N(kCount, {N(kPlus, {off(digit(3))})}), N(kSearched, {text("hello")})})), "h");
}

TEST_F(RulesTest, UnaryUsesOnlyTheFirstChild) {
  // The sine of 0 is exactly 0; had the 5 been used, the result would differ.
  EXPECT_EQ(number(N(kSin, {digit(0), digit(5)})), 0);
  EXPECT_TRUE(logic(N(kNot, {N(kFalse), N(kFalse)})));
}

TEST_F(RulesTest, RandomWithAndWithoutOperand) {
  e.rt.random.state = 99;
  const double plain = number(N(kRandom));
  EXPECT_GE(plain, 0);
  EXPECT_LT(plain, 1);
  // The state after the first draw, which is also the state the scaled draw starts from.
  const uint32_t before = e.rt.random.state;
  EXPECT_NE(before, 99u);
  const double scaled = number(N(kRandom, {N(kPlus, {digit(1), digit(9)})}));
  // Rewinding makes the plain draw below repeat the number behind the scaled one, so the two
  // differ by exactly the operand, 1 + 9 = 10.
  e.rt.random.state = before;
  EXPECT_EQ(scaled, number(N(kRandom)) * 10);
}

TEST_F(RulesTest, ComparisonsAndLogicOperators) {
  // A single operand is compared with zero.
  EXPECT_TRUE(logic(N(kEqual, {digit(0)})));
  EXPECT_FALSE(logic(N(kEqual, {digit(2)})));
  EXPECT_TRUE(logic(N(kEqual, {digit(2), N(kGroup, {digit(2)}), digit(2)})));
  // Xor over a list is parity: three true operands give true, two give false.
  EXPECT_TRUE(logic(N(kXor, {N(kTrue), N(kTrue), N(kTrue)})));
  EXPECT_FALSE(logic(N(kXor, {N(kTrue), N(kTrue)})));
  EXPECT_TRUE(logic(N(kAnd, {N(kTrue)})));
  EXPECT_FALSE(logic(N(kOr, {N(kFalse), off(N(kTrue))})));
}

// `random` is the one generic function with an effect: it advances the generator.
TEST_F(RulesTest, EarlyStopSkipsOperandsWithEffects) {
  const Node uses_random = N(kGreater, {N(kRandom), N(kMinus, {digit(1)})});  // random > -1: true
  // The state serves as the probe: while it is still 5, no random operand has run. It is not set
  // again, so each check below relies on the earlier ones having skipped theirs.
  e.rt.random.state = 5;
  EXPECT_FALSE(logic(N(kAnd, {N(kFalse), uses_random, N(kTrue)})));
  EXPECT_EQ(e.rt.random.state, 5u);
  EXPECT_TRUE(logic(N(kOr, {N(kTrue), uses_random})));
  EXPECT_EQ(e.rt.random.state, 5u);
  // = over 2, 2, 3, random stops after 3.
  EXPECT_FALSE(logic(N(kEqual, {digit(2), digit(2), digit(3), N(kRandom)})));
  EXPECT_EQ(e.rt.random.state, 5u);
  // Undecided, the operand runs.
  EXPECT_TRUE(logic(N(kAnd, {N(kTrue), uses_random})));
  EXPECT_NE(e.rt.random.state, 5u);
  const uint32_t now = e.rt.random.state;
  EXPECT_FALSE(logic(N(kXor, {N(kTrue), uses_random})));
  EXPECT_NE(e.rt.random.state, now);  // xor evaluates every operand
}

TEST_F(RulesTest, NamedParametersAndTheirDefaults) {
  const Node hello = text("hello");
  EXPECT_EQ(text_of(N(kTextLeft, {N(kSearched, {hello})})), "h");
  EXPECT_EQ(text_of(N(kTextFrom, {N(kSearched, {hello})})), "hello");
  EXPECT_EQ(text_of(N(kTextMid, {N(kSearched, {hello})})), "h");
  // Parameters may come in any order. Positions count from 0, so 3 is the second "l", and a count
  // of 9 is cut to the two characters left.
  EXPECT_EQ(text_of(N(kTextMid, {N(kMidCount, {digit(9)}), N(kSearched, {hello}), N(kMidPosition, {digit(3)})})),
            "lo");
  EXPECT_EQ(text_of(N(kTextLeft, {N(kCount, {digit(3)})})), "");  // no text: the empty text
  EXPECT_EQ(number(N(kTextFind, {N(kSearched, {hello}), N(kLookFor, {text("lo")})})), 3);
  EXPECT_EQ(number(N(kTextFind, {N(kSearched, {hello})})), 0);  // looking for the empty text
  // The missing searched text counts as empty, and "x" is not found in it, hence -1.
  EXPECT_EQ(number(N(kTextFind, {N(kLookFor, {text("x")})})), -1);
  // The first sub-element whose value compiles wins.
  EXPECT_EQ(text_of(N(kTextLeft, {N(kCount, {text("no")}), N(kCount, {digit(2)}), N(kSearched, {hello})})), "he");
}

TEST_F(RulesTest, TextAddAndComparisons) {
  EXPECT_EQ(text_of(N(kTextAdd, {text("a"), N(kGroup, {text("b"), text("c")})})), "abc");
  EXPECT_EQ(text_of(N(kTextAdd, {text("a"), off(text("b")), text("c")})), "ac");
  // Element 523 separates lines here: "a" and "b" with it between them count as two.
  EXPECT_EQ(number(N(kTextLines, {N(kTextAdd, {text("a"), N(523), text("b")})})), 2);
  EXPECT_FALSE(logic(N(kTextEqual, {text("abc"), text("ABC")})));
  EXPECT_TRUE(logic(N(kTextEqual, {N(717)})));
  EXPECT_TRUE(logic(N(288, {text("b"), text("a")})));
  EXPECT_FALSE(logic(N(288, {N(718)})));
}

TEST_F(RulesTest, TextConstantsGetAnEntryKeepingTheSerial) {
  const Node greeting = text("hello");
  const int32_t serial = greeting.caption;
  // The program's own entry is already in the list, so this is the index where compiling will
  // append the constant's entry.
  const int32_t before = e.values.texts.length();
  EXPECT_EQ(text_of(greeting), "hello");
  EXPECT_EQ(e.values.texts.length(), before + 1);  // one entry per compiled constant
  EXPECT_EQ(e.values.texts.element(before).serial(), serial);
  // A language switch replaces every entry of that serial: the compiled item follows.
  for (int32_t k = e.values.texts.length() - 1; k >= 0; --k) {
    // Both the program's entry and the compiled one carry this serial, so the loop replaces both.
    if (e.values.texts.element(k).serial() != serial) continue;
    Text t = Text::from_string("hallo");
    t.set_serial(serial);
    e.values.texts.set(k, t);
  }
  // Only the position is reset and nothing is compiled again, so the new text can appear only if
  // the item refers to the entry instead of holding the old characters.
  e.exec.pc = 0;
  Text out;
  run_text(e, out);
  EXPECT_EQ(std::string(out.view()), "hallo");
  // Without a caption the constant is the empty text.
  EXPECT_EQ(text_of(N(kTextConst)), "");
}

}  // namespace
}  // namespace velmo

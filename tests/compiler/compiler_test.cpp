#include "compiler/compiler.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "authoring/builder.hpp"
#include "exec/control.hpp"
#include "exec/run.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"
#include "../authoring/decompile_check.hpp"

namespace velmo {
namespace {

// A built source, loaded as at start-up.
struct Loaded {
  std::vector<uint8_t> bytes;
  std::unique_ptr<Engine> e;
  Engine* operator->() { return e.get(); }
  Engine& operator*() { return *e; }
};

Loaded engine_for(const std::string& src) {
  ProgramImage img;
  SourceError err;
  EXPECT_TRUE(build_program(src, "t.vsrc", img, err)) << err.text();
  Loaded l{write_image(img, kDefaultScrambleKey), std::make_unique<Engine>()};
  expect_decompiles_alike(l.bytes, kDefaultScrambleKey);
  EXPECT_EQ(open_container(l.bytes.data(), l.bytes.size(), l.e->rt.container), ContainerStatus::ok);
  load_program(*l.e);
  install_rules();
  return l;
}

uint32_t fn(CommandRoutine r) { return routine_index(R(r)); }

TEST(Compiler, BlockRoutinesFollowTheStatementCount) {
  auto e = engine_for("function main\n  do\n    break\n");
  block_compile(*e, 0);
  ASSERT_EQ(e->compiler.items.size(), 2u);
  EXPECT_EQ(e->compiler.items[0].fn, fn(exec_single));
  EXPECT_EQ(e->compiler.items[1].skip, 1);  // the statement's skip reaches the block's end

  auto none = engine_for("function main\n  do\n    break {off}\n");
  block_compile(*none, 0);
  ASSERT_EQ(none->compiler.items.size(), 1u);
  EXPECT_EQ(none->compiler.items[0].fn, fn(exec_nothing));

  // A group adds no item of its own: its children are statements of the block.
  auto grouped = engine_for("function main\n  do\n    group\n      break\n      return\n    break\n");
  block_compile(*grouped, 0);
  auto& items = grouped->compiler.items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].fn, fn(exec_group));
  EXPECT_EQ(items[0].param, 2);  // three statements
  EXPECT_EQ(items[1].skip, 3);
  EXPECT_EQ(items[2].skip, 2);
  EXPECT_EQ(items[3].skip, 1);
}

TEST(Compiler, EmptyThenBlockIsOneDoNothingItem) {
  auto e = engine_for("function main\n  do\n    if\n      then\n        break {off}\n");
  block_compile(*e, 0);
  // single, if, default condition, then (nothing), else (nothing)
  auto& items = e->compiler.items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[3].fn, fn(exec_nothing));
  EXPECT_EQ(items[3].skip, 1);
  EXPECT_EQ(items[4].fn, fn(exec_nothing));
}

TEST(Compiler, UnknownAndSwitchedOffElementsCompileToNothing) {
  auto e = engine_for("function main\n  do\n    @999\n    return {off}\n");
  EXPECT_FALSE(compile(*e, Category::command, 1));
  EXPECT_FALSE(compile(*e, Category::command, 2));
  EXPECT_FALSE(compile(*e, Category::command, 99));
  EXPECT_TRUE(e->compiler.items.empty());
}

TEST(Compiler, ItemArrayGrowsBy256) {
  auto e = engine_for("function main\n");
  for (int k = 0; k < 256; ++k) emit(*e, exec_nothing);
  EXPECT_EQ(e->compiler.items.capacity(), 256u);
  emit(*e, exec_nothing);
  EXPECT_EQ(e->compiler.items.capacity(), 512u);
}

TEST(Compiler, ControlFlowRunsThroughTheItems) {
  // break outside a loop unwinds to the end of the function, like return.
  auto e = engine_for("function main\n  do\n    while\n      while_cond true\n      while_body\n        break\n    return\n    break\n");
  compile_all(*e);
  run_main(*e);
  EXPECT_EQ(e->exec.stop.bits, 0u);  // the call routine cleared return and break
  EXPECT_EQ(e->exec.recursion_budget, 200);
}

TEST(Compiler, AProgramWhoseMainCannotBeCalledStartsAtItemZero) {
  auto e = engine_for("function main\n  do\n    return\n");
  e->program.local.el[0].data_block = 3;  // the definition no longer points at its body
  compile_all(*e);
  EXPECT_EQ(e->compiler.main_start, 0);
  run_main(*e);
  EXPECT_EQ(e->exec.stop.bits, kStopReturn);  // the body ran without a call around it
}

constexpr const char* kCountingLoop =
    "global\n  real g = 1\nfunction main\n  real i = 0\n  do\n    while\n      while_cond (lt i 3)\n"
    "      while_body\n        g = (add g (mul i 2))\n        i = (add i 1)\n";

TEST(Compiler, AWhileOverArithmeticAssigningArithmeticIsANumberLoop) {
  auto e = engine_for(kCountingLoop);
  compile_all(*e);
  ASSERT_EQ(e->compiler.number_loops.size(), 1u);
  run_main(*e);
  EXPECT_EQ(e->values.numbers.element(0), 7.0);  // 1 + 0 + 2 + 4
  EXPECT_EQ(e->exec.stop.bits, 0u);
  // A call in the body makes it a loop of items.
  auto c = engine_for(
      "function main\n  real i = 0\n  do\n    while\n      while_cond (lt i 3)\n      while_body\n"
      "        i = (add i 1)\n        other\nfunction other\n  do\n    return\n");
  compile_all(*c);
  EXPECT_TRUE(c->compiler.number_loops.empty());
}

TEST(Compiler, ANumberLoopWhoseVariableIsOutOfRangeRunsThroughItsItems) {
  auto e = engine_for(kCountingLoop);
  compile_all(*e);
  ASSERT_EQ(e->compiler.number_loops.size(), 1u);
  // As a damaged program could make it: the loop's global lies far past the Number list.
  int moved = 0;
  for (LoopStep& s : e->compiler.number_loops[0].steps)
    if (s.dst.kind == LoopOperand::global) {
      s.dst.index = 1 << 20;
      ++moved;
    }
  ASSERT_EQ(moved, 1);
  run_main(*e);
  EXPECT_EQ(e->values.numbers.element(0), 7.0);  // the items wrote it where it is
  EXPECT_EQ(e->exec.stop.bits, 0u);
}

// Loops of both kinds, through steps and through items, plain, broken off and nested.
constexpr const char* kLoops =
    "global\n  real a = 0\n  real b = 0\n  real c = 0\n  real d = 0\n  real n = 0\n  real m = 0\n"
    "function main\n  real i = 0\n  real j = 0\n  do\n"
    "    while\n      while_cond (lt i 10)\n      while_body\n        a = (add a (mul i 3))\n        i = (add i 1)\n"
    "    repeat\n      repeat_count 7\n      while_body\n        b = (add (mul b 2) 1)\n"
    "    i = 0\n"
    "    while\n      while_cond (lt i 9)\n      while_body\n        c = (add c i)\n        i = (add i 1)\n        nop\n"
    "    repeat\n      repeat_count 20\n      while_body\n        d = (add d 1)\n"
    "        if\n          if_cond (ge d 13)\n          then\n            break\n"
    "    i = 0\n"
    "    repeat\n      repeat_count 4\n      while_body\n        j = 0\n"
    "        while\n          while_cond (lt j 5)\n          while_body\n            n = (add n j)\n"
    "            j = (add j 1)\n        i = (add i 1)\n"
    "    i = 0\n"
    "    while\n      while_cond (lt i 100)\n      while_body\n        m = (add m i)\n        nop\n"
    "        if\n          if_cond (ge m 20)\n          then\n            break\n        i = (add i 1)\n"
    "function nop\n  do\n    return\n";

TEST(Compiler, LoopsLeftAndEnteredAgainAfterEveryFewPassesGiveTheSameResults) {
  // A loop's routine leaves after a bound of passes and is called again: with a bound of 1,
  // 2 or 3 passes every loop is left and entered again many times, and ends as with none.
  const double expected[] = {135, 127, 36, 13, 40, 21};
  for (int32_t passes : {4096, 1, 2, 3}) {
    SCOPED_TRACE(passes);
    auto e = engine_for(kLoops);
    compile_all(*e);
    EXPECT_EQ(e->compiler.number_loops.size(), 3u);  // a's, b's and the inner while
    e->exec.loop_entry_passes = passes;
    run_main(*e);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(e->values.numbers.element(k), expected[k]) << "global " << k;
    EXPECT_EQ(e->exec.stop.bits, 0u);
  }
}

}  // namespace
}  // namespace velmo

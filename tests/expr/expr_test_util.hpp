// Hand-built item arrays for testing expression routines without the compiler: each
// helper returns the items of one expression in prefix order, laid out as the compiler
// lays them out (an operator list's operands each start with a skip to the list's end).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "exec/run.hpp"
#include "expr/text_functions.hpp"
#include "runtime/engine.hpp"

namespace velmo::test {

using Items = std::vector<ExecItem>;

// What the probe routines saw, in the order they ran.
inline std::vector<int32_t>& probe_log() {
  static std::vector<int32_t> log;
  return log;
}

// A Number constant (the compiler has its own constant routine; this is ours).
inline double constant_number(Engine& e) { return item_number(own_item(e)); }
// A Number constant that notes its run: the log gets the value truncated.
inline double probe_number(Engine& e) {
  const double v = item_number(own_item(e));
  probe_log().push_back(static_cast<int32_t>(v));
  return v;
}
// The random generator's state as it is when the operand runs.
inline double seed_probe(Engine& e) { return static_cast<double>(e.rt.random.state); }
inline bool constant_logic(Engine& e) { return own_item(e).param != 0; }
// Logs its data field.
inline bool probe_logic(Engine& e) {
  probe_log().push_back(own_item(e).data);
  return own_item(e).param != 0;
}
// The text of a Text list entry; logs the entry.
inline void probe_text(Engine& e, Text& out) {
  probe_log().push_back(own_item(e).param);
  expr::text_const(e, out);
}

inline ExecItem item(AnyRoutine fn, int32_t param = 0, int32_t data = -1) {
  return ExecItem{routine_index(fn), param, data, 0};
}

inline Items num(double v) {
  ExecItem it = item(R(constant_number));
  set_item_number(it, v);
  return {it};
}
inline Items probe(double v) {
  ExecItem it = item(R(probe_number));
  set_item_number(it, v);
  return {it};
}
inline Items logic(bool v) { return {item(R(constant_logic), v ? 1 : 0)}; }
inline Items probe_logic_item(bool v, int32_t id) { return {item(R(probe_logic), v ? 1 : 0, id)}; }

// A text constant: a new Text list entry read by the text constant routine.
inline Items text(Engine& e, std::string_view bytes) {
  const int32_t entry = e.values.texts.push(Text::from_string(bytes));
  return {item(R(expr::text_const), entry)};
}
// The same, logging the entry index when it runs; returns the index through `entry`.
inline Items probe_text_item(Engine& e, std::string_view bytes, int32_t& entry) {
  entry = e.values.texts.push(Text::from_string(bytes));
  return {item(R(probe_text), entry)};
}

// fn followed by its operands, no skips (unary functions and named parameters).
inline Items apply(AnyRoutine fn, std::vector<Items> operands, int32_t param = 0) {
  Items out{item(fn, param)};
  for (const Items& op : operands) out.insert(out.end(), op.begin(), op.end());
  return out;
}

// An operator over an operand list: parameter operands - 1 and, as the compiler
// leaves them, each operand's first item skipping to the end of the list. With one
// operand `fn1` (when given) replaces `fn`.
inline Items list(AnyRoutine fn, AnyRoutine fn1, std::vector<Items> operands) {
  Items out{item(operands.size() == 1 && fn1 ? fn1 : fn, int32_t(operands.size()) - 1)};
  std::vector<size_t> firsts;
  for (const Items& op : operands) {
    firsts.push_back(out.size());
    out.insert(out.end(), op.begin(), op.end());
  }
  for (size_t f : firsts) out[f].skip = int32_t(out.size() - f);
  return out;
}
inline Items list(AnyRoutine fn, std::vector<Items> operands) { return list(fn, nullptr, std::move(operands)); }

// Runs the items as one operand from item 0; checks that the routine left the exec
// pointer after the last item.
inline double eval_number(Engine& e, const Items& code) {
  e.exec.items = code.data();
  e.exec.pc = 0;
  const double r = run_number(e);
  EXPECT_EQ(e.exec.pc, int32_t(code.size()));
  return r;
}
inline bool eval_logic(Engine& e, const Items& code) {
  e.exec.items = code.data();
  e.exec.pc = 0;
  const bool r = run_logic(e);
  EXPECT_EQ(e.exec.pc, int32_t(code.size()));
  return r;
}
inline Text eval_text(Engine& e, const Items& code) {
  e.exec.items = code.data();
  e.exec.pc = 0;
  Text out;
  run_text(e, out);
  EXPECT_EQ(e.exec.pc, int32_t(code.size()));
  return out;
}

// An engine per test (it is large, so on the heap).
class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override { probe_log().clear(); }
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  Engine& e = *engine;
};

}  // namespace velmo::test

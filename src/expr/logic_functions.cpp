#include "expr/logic_functions.hpp"

#include "exec/run.hpp"
#include "values/text.hpp"

namespace velmo::expr {
namespace {

// The result is decided after an operand with `left` operands still to come: those
// are skipped, so they have no effect.
inline bool decided(Engine& e, int32_t left, bool result) {
  if (left > 0) skip_here(e);
  return result;
}

// A Number comparison chain: each following operand c is tested against the first
// operand (kAgainstFirst) or against the operand before it; the first failing test
// ends the chain with false.
template <bool (*Pass)(double c, double ref), bool kAgainstFirst>
bool compare_chain(Engine& e) {
  int32_t left = own_item(e).param;
  double ref = run_number(e);
  while (left > 0) {
    --left;
    const double c = run_number(e);
    if (!Pass(c, ref)) return decided(e, left, false);
    if constexpr (!kAgainstFirst) ref = c;
  }
  return true;
}

// The tests as the language defines them; with NaN they differ from the obvious
// forms, so each is written exactly as tabled.
bool pass_equal(double c, double a) { return !(c < a) && !(c > a); }
bool pass_unequal(double c, double b) { return c < b || c > b; }
bool pass_ge(double c, double b) { return c <= b; }
bool pass_le(double c, double b) { return !(c < b); }
bool pass_gt(double c, double b) { return c < b; }
bool pass_lt(double c, double b) { return !(c <= b); }

}  // namespace

bool logic_true(Engine&) { return true; }
bool logic_false(Engine&) { return false; }

bool num_equal(Engine& e) { return compare_chain<pass_equal, true>(e); }
bool num_unequal(Engine& e) { return compare_chain<pass_unequal, false>(e); }
bool num_ge(Engine& e) { return compare_chain<pass_ge, false>(e); }
bool num_le(Engine& e) { return compare_chain<pass_le, false>(e); }
bool num_gt(Engine& e) { return compare_chain<pass_gt, false>(e); }
bool num_lt(Engine& e) { return compare_chain<pass_lt, false>(e); }

bool num_equal1(Engine& e) {
  const double x = run_number(e);
  return !(x < 0.0) && !(x > 0.0);
}
bool num_unequal1(Engine& e) {
  const double x = run_number(e);
  return x < 0.0 || x > 0.0;
}
bool num_ge1(Engine& e) { return run_number(e) >= 0.0; }
bool num_le1(Engine& e) { return !(run_number(e) > 0.0); }
bool num_gt1(Engine& e) { return run_number(e) > 0.0; }
bool num_lt1(Engine& e) { return !(run_number(e) >= 0.0); }

bool logic_and(Engine& e) {
  int32_t left = own_item(e).param;
  for (;; --left) {
    if (!run_logic(e)) return decided(e, left, false);
    if (left == 0) return true;
  }
}

bool logic_or(Engine& e) {
  int32_t left = own_item(e).param;
  for (;; --left) {
    if (run_logic(e)) return decided(e, left, true);
    if (left == 0) return false;
  }
}

bool logic_xor(Engine& e) {
  int32_t left = own_item(e).param;
  bool r = run_logic(e);
  for (; left > 0; --left) r ^= run_logic(e);
  return r;
}

bool logic_not(Engine& e) { return !run_logic(e); }

// ---- Texts ----

bool text_equal(Engine& e) {
  int32_t left = own_item(e).param;
  Text a;
  run_text(e, a);
  Text c;
  while (left > 0) {
    --left;
    run_text(e, c);
    const bool pass = c.equal(a);
    c.reset();
    if (!pass) return decided(e, left, false);
  }
  return true;
}

bool text_equal1(Engine& e) {
  Text x;
  run_text(e, x);
  return x.empty();
}

// b before c passes when b sorts strictly after c; a comparison that cannot be made
// fails the test.
bool text_greater(Engine& e) {
  int32_t left = own_item(e).param;
  Text b;
  run_text(e, b);
  Text c;
  while (left > 0) {
    --left;
    run_text(e, c);
    if (b.not_greater(c)) return decided(e, left, false);
    b = std::move(c);
    c.reset();
  }
  return true;
}

bool text_greater1(Engine& e) {
  Text x;
  run_text(e, x);
  return !x.empty();
}

}  // namespace velmo::expr

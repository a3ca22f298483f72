#include "compiler/fuse.hpp"

#include "compiler/number_loop.hpp"
#include "compiler/number_ops.hpp"
#include "compiler/variables.hpp"
#include "exec/control.hpp"
#include "exec/direct_calls.hpp"
#include "exec/run.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace velmo {

uint8_t g_tested_if[kMaxRoutines];
uint8_t g_local_assignment_slot[kMaxRoutines];

namespace {
// The statements that a loop's body runs with a direct call (see DirectCalls), by routine
// index; 0 for other routines.
uint8_t g_loop_statement_slot[kMaxRoutines];
void run_loop_statement(Engine& e, uint8_t slot);

template <class F>
AnyRoutine routine_cast(F f) {
  return reinterpret_cast<AnyRoutine>(f);
}


inline bool is_leaf(const ExecItem& it) {
  return it.fn == kFnNumberConstant || it.fn == kFnNumberGlobal || it.fn == kFnNumberLocal;
}

// Leaf kinds: a constant, a global or a local Number variable. Each fused routine is
// made for the kinds of its leaves, so that reading them costs no decision at run time.
enum Leaf : int { kConst, kGlobal, kLocal };

template <int K>
inline double leaf(const Engine& e, const ExecItem& it) {
  if constexpr (K == kConst) return item_number(it);
  else if constexpr (K == kGlobal) return e.values.numbers.element(it.param);
  else return e.values.numbers.element(e.values.numbers.length() - it.param);
}

// Runs the Number operand at the exec pointer, known at fusion time not to be a leaf,
// without run_number's tests for leaves; a call of a Number function or a list element
// directly.
[[gnu::always_inline]] inline double run_expression(Engine& e) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  if constexpr (kDirectCalls)
    if (const uint8_t s = g_number_operand_slot[it.fn]) return run_number_operand(e, s);
  return reinterpret_cast<NumberRoutine>(g_routines[it.fn])(e);
}
template <bool kExpression>
[[gnu::always_inline]] inline double run_operand(Engine& e) {
  if constexpr (kExpression) return run_expression(e);
  else return run_number(e);
}

int leaf_kind(const ExecItem& it) {
  return it.fn == kFnNumberConstant ? kConst : it.fn == kFnNumberGlobal ? kGlobal : kLocal;
}

using namespace number_ops;

// (op a b) with two leaves.
template <class Op, class R, int A, int B>
[[gnu::hot]] R two_leaves(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc;
  e.exec.pc += 2;
  return Op::op(leaf<A>(e, it[0]), leaf<B>(e, it[1]));
}

// (op a b) with a leaf first and any operand after it.
template <class Op, class R, int A>
[[gnu::hot]] R leaf_first(Engine& e) {
  double a = leaf<A>(e, e.exec.items[e.exec.pc++]);
  return Op::op(a, run_expression(e));  // the second operand is no leaf, or two_leaves would run
}

// x = (op a b): the write item, the operator item, then its operands.
template <class Op, bool kLocal, int A, int B>
[[gnu::hot]] void assign_two_leaves(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 3;
  n.set(at, Op::op(leaf<A>(e, it[2]), leaf<B>(e, it[3])));
}

// x = (op x b): the variable read and written through one position.
template <class Op, bool kLocal, int B>
[[gnu::hot]] void assign_self(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  const int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 3;
  const double b = leaf<B>(e, it[3]);
  if (double* x = n.slot(at)) *x = Op::op(*x, b);
}

template <class Op, bool kLocal, int A>
[[gnu::hot]] void assign_leaf_first(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 2;
  double a = leaf<A>(e, it[2]);
  double v = Op::op(a, run_expression(e));
  n.set(at, v);
}

// (op a b) with any first operand and a leaf after it. (run_number measured faster here
// than calling the first operand's routine directly.)
template <class Op, class R, int B>
[[gnu::hot]] R leaf_second(Engine& e) {
  double a = run_number(e);
  return Op::op(a, leaf<B>(e, e.exec.items[e.exec.pc++]));
}

// (op a b) with an expression first and an operand of any kind after it (an expression
// too when kSecond).
template <class Op, class R, bool kSecond>
[[gnu::hot]] R two_any(Engine& e) {
  double a = run_expression(e);
  return Op::op(a, run_operand<kSecond>(e));
}

template <class Op, bool kLocal, int B>
[[gnu::hot]] void assign_leaf_second(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 1;
  double a = run_expression(e);  // the first operand is no leaf, or two_leaves would run
  double v = Op::op(a, leaf<B>(e, e.exec.items[e.exec.pc++]));
  n.set(at, v);
}

template <class Op, bool kLocal, bool kSecond>
[[gnu::hot]] void assign_two_any(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 1;
  double a = run_expression(e);
  double v = Op::op(a, run_operand<kSecond>(e));
  n.set(at, v);
}

// x = leaf: the write item, then the leaf.
template <bool kLocal, int A>
[[gnu::hot]] void assign_leaf(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 1;
  n.set(at, leaf<A>(e, it[1]));
}

// `if` and `while` whose condition compares two leaves: the if or while item, the
// comparison item, its two leaves, then the blocks as compiled.
template <class Op, int A, int B>
[[gnu::hot]] void if_two_leaves(Engine& e) {
  const ExecItem* c = e.exec.items + e.exec.pc;
  e.exec.pc += 3;
  if (Op::op(leaf<A>(e, c[1]), leaf<B>(e, c[2]))) {
    run_block(e);  // the then block
    skip_here(e);  // over the else block
  } else {
    skip_here(e);
    run_block(e);
  }
}

// The same `if` whose then block is a single statement and whose else block a single
// statement (kElse) or nothing: the statements' routines are called from here.
template <class Op, int A, int B, bool kElse>
[[gnu::hot]] void if_two_leaves_single(Engine& e) {
  const ExecItem* items = e.exec.items;
  const int32_t at = e.exec.pc;  // the comparison item
  const ExecItem* c = items + at;
  const int32_t then_block = at + 3, else_block = then_block + c[3].skip;
  if (Op::op(leaf<A>(e, c[1]), leaf<B>(e, c[2]))) {
    const int32_t end = else_block + items[else_block].skip;
    if (!e.exec.stop.bits) [[likely]] {
      e.exec.pc = then_block + 2;
      reinterpret_cast<CommandRoutine>(g_routines[c[4].fn])(e);
    }
    e.exec.pc = end;
    return;
  }
  if constexpr (kElse) {
    if (!e.exec.stop.bits) [[likely]] {
      e.exec.pc = else_block + 2;
      reinterpret_cast<CommandRoutine>(g_routines[items[else_block + 1].fn])(e);
      return;
    }
  }
  e.exec.pc = else_block + items[else_block].skip;
}

// The body block's kind and size and the display are the same on every pass: they are
// read once, before the first. A body of a few statements has each statement's first item
// and routine recorded on the first pass, as the block runs them, so that later passes
// call them from registers and the stack without reading the exec pointer back.
constexpr int32_t kRecordedStatements = 8;

struct RecordedBody {
  int32_t starts[kRecordedStatements];
  CommandRoutine routines[kRecordedStatements];
  uint8_t slots[kRecordedStatements];  // each routine's slot among the loop statements, or 0
  bool recorded = false;
};

enum class Passes : uint8_t { more, ended, stopped };

// Up to e.exec.loop_entry_passes passes of the loop in one call, kept out of line so that
// the loop is entered again and again, as a browser's engine needs to optimise it.
template <class Op, int A, int B>
[[gnu::hot, gnu::noinline]] Passes while_two_leaves_passes(Engine& e, int32_t condition, LoopRefresh& refresh,
                                                           RecordedBody& r) {
  const int32_t body = condition + 3;
  const ExecItem* items = e.exec.items;
  const bool group = items[body].fn == kFnGroup;
  const int32_t last = items[body].param;
  DisplayState* d = e.display;
  for (int32_t n = e.exec.loop_entry_passes;;) {
    const ExecItem* c = items + condition;
    const bool go = Op::op(leaf<A>(e, c[1]), leaf<B>(e, c[2]));
    e.exec.pc = body;
    if (!go) return Passes::ended;
    if (r.recorded) {
      for (int32_t k = 0; k <= last; ++k) {
        if (e.exec.stop.bits) [[unlikely]] {
          e.exec.pc = r.starts[k];
          skip_here(e);  // to the end of the block
          break;
        }
        e.exec.pc = r.starts[k] + 1;
        if constexpr (kDirectCalls)
          if (const uint8_t s = r.slots[k]) {
            run_loop_statement(e, s);
            continue;
          }
        r.routines[k](e);
      }
    } else if (group) {
      ++e.exec.pc;
      const bool record = last < kRecordedStatements;
      for (int32_t k = 0; k <= last; ++k) {
        if (e.exec.stop.bits) {
          skip_here(e);  // to the end of the block
          break;
        }
        if (record) {
          const uint32_t fn = items[e.exec.pc].fn;
          r.starts[k] = e.exec.pc;
          r.routines[k] = reinterpret_cast<CommandRoutine>(g_routines[fn]);
          r.slots[k] = kDirectCalls ? g_loop_statement_slot[fn] : 0;  // read only where the calls are direct
        }
        run_command(e);
      }
      r.recorded = record;
    } else {
      run_block(e);
    }
    if (e.exec.stop.bits) {
      e.exec.stop.bits &= ~kStopBreak;
      return Passes::stopped;
    }
    if (d) {
      // Most passes only count down; the frame loop's yield check does the rest.
      if (d->frame.yield_counter > 1 && d->frame.refresh_countdown == refresh.seen)
        --d->frame.yield_counter;
      else
        yield_check(*d, refresh);
    }
    if (--n <= 0) return Passes::more;
  }
}

template <class Op, int A, int B>
[[gnu::hot]] void while_two_leaves(Engine& e) {
  const int32_t condition = e.exec.pc;
  LoopRefresh refresh = loop_start(e);
  RecordedBody r;
  if (call_passes([&] { return while_two_leaves_passes<Op, A, B>(e, condition, refresh, r); }, Passes::more) ==
      Passes::ended)
    skip_here(e);  // over the body
}

// Three leaves under two operators, (op1 a (op2 b c)) and (op1 (op2 a b) c), in one
// routine; the leaves' kinds are told apart as they are read.
[[gnu::always_inline]] inline double leaf_any(const Engine& e, const ExecItem& it) {
  switch (it.fn) {
    case kFnNumberConstant: return item_number(it);
    case kFnNumberGlobal: return e.values.numbers.element(it.param);
    default: return e.values.numbers.element(e.values.numbers.length() - it.param);
  }
}

template <class Op1, class Op2>
[[gnu::hot]] double leaf_then_two(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc;  // a, the inner operator, b, c
  e.exec.pc += 4;
  const double a = leaf_any(e, it[0]);
  return Op1::op(a, Op2::op(leaf_any(e, it[2]), leaf_any(e, it[3])));
}

template <class Op1, class Op2>
[[gnu::hot]] double two_then_leaf(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc;  // the inner operator, a, b, c
  e.exec.pc += 4;
  const double a = Op2::op(leaf_any(e, it[1]), leaf_any(e, it[2]));
  return Op1::op(a, leaf_any(e, it[3]));
}

template <class Op1>
struct Nested {
  AnyRoutine leaf_then_two[4], two_then_leaf[4];  // [the inner operator: add, sub, mul, div]
};

template <class Op1>
Nested<Op1> nested_of() {
  return {{routine_cast(leaf_then_two<Op1, Add>), routine_cast(leaf_then_two<Op1, Sub>),
           routine_cast(leaf_then_two<Op1, Mul>), routine_cast(leaf_then_two<Op1, Div>)},
          {routine_cast(two_then_leaf<Op1, Add>), routine_cast(two_then_leaf<Op1, Sub>),
           routine_cast(two_then_leaf<Op1, Mul>), routine_cast(two_then_leaf<Op1, Div>)}};
}

// The routines of one operator, by leaf kinds.
struct Fused {
  AnyRoutine two[3][3];
  AnyRoutine first[3];
  AnyRoutine second[3];
  AnyRoutine any[2];               // [the second an expression]
  AnyRoutine assign_two[2][3][3];  // [local]
  AnyRoutine assign_self[2][3];    // [local][the second leaf's kind]
  AnyRoutine assign_first[2][3];
  AnyRoutine assign_second[2][3];
  AnyRoutine assign_any[2][2];     // [local][the second an expression]
  AnyRoutine if_two[3][3];  // comparisons only
  AnyRoutine if_single[2][3][3];   // [an else statement]
  AnyRoutine while_two[3][3];
};

template <class Op, class R, int A>
void fill_row(Fused& f) {
  f.two[A][kConst] = routine_cast(two_leaves<Op, R, A, kConst>);
  f.two[A][kGlobal] = routine_cast(two_leaves<Op, R, A, kGlobal>);
  f.two[A][kLocal] = routine_cast(two_leaves<Op, R, A, kLocal>);
  f.first[A] = routine_cast(leaf_first<Op, R, A>);
  f.second[A] = routine_cast(leaf_second<Op, R, A>);
  if constexpr (std::is_same_v<R, bool>) {
    f.if_two[A][kConst] = routine_cast(if_two_leaves<Op, A, kConst>);
    f.if_two[A][kGlobal] = routine_cast(if_two_leaves<Op, A, kGlobal>);
    f.if_two[A][kLocal] = routine_cast(if_two_leaves<Op, A, kLocal>);
    f.if_single[0][A][kConst] = routine_cast(if_two_leaves_single<Op, A, kConst, false>);
    f.if_single[0][A][kGlobal] = routine_cast(if_two_leaves_single<Op, A, kGlobal, false>);
    f.if_single[0][A][kLocal] = routine_cast(if_two_leaves_single<Op, A, kLocal, false>);
    f.if_single[1][A][kConst] = routine_cast(if_two_leaves_single<Op, A, kConst, true>);
    f.if_single[1][A][kGlobal] = routine_cast(if_two_leaves_single<Op, A, kGlobal, true>);
    f.if_single[1][A][kLocal] = routine_cast(if_two_leaves_single<Op, A, kLocal, true>);
    f.while_two[A][kConst] = routine_cast(while_two_leaves<Op, A, kConst>);
    f.while_two[A][kGlobal] = routine_cast(while_two_leaves<Op, A, kGlobal>);
    f.while_two[A][kLocal] = routine_cast(while_two_leaves<Op, A, kLocal>);
  }
  if constexpr (std::is_same_v<R, double>) {
    f.assign_second[0][A] = routine_cast(assign_leaf_second<Op, false, A>);
    f.assign_second[1][A] = routine_cast(assign_leaf_second<Op, true, A>);
    f.assign_first[0][A] = routine_cast(assign_leaf_first<Op, false, A>);
    f.assign_first[1][A] = routine_cast(assign_leaf_first<Op, true, A>);
    f.assign_two[0][A][kConst] = routine_cast(assign_two_leaves<Op, false, A, kConst>);
    f.assign_two[0][A][kGlobal] = routine_cast(assign_two_leaves<Op, false, A, kGlobal>);
    f.assign_two[0][A][kLocal] = routine_cast(assign_two_leaves<Op, false, A, kLocal>);
    f.assign_two[1][A][kConst] = routine_cast(assign_two_leaves<Op, true, A, kConst>);
    f.assign_two[1][A][kGlobal] = routine_cast(assign_two_leaves<Op, true, A, kGlobal>);
    f.assign_two[1][A][kLocal] = routine_cast(assign_two_leaves<Op, true, A, kLocal>);
    f.assign_self[0][A] = routine_cast(assign_self<Op, false, A>);
    f.assign_self[1][A] = routine_cast(assign_self<Op, true, A>);
  }
}

template <class Op, class R>
Fused fused_of() {
  Fused f{};
  f.any[0] = routine_cast(two_any<Op, R, false>);
  f.any[1] = routine_cast(two_any<Op, R, true>);
  if constexpr (std::is_same_v<R, double>) {
    f.assign_any[0][0] = routine_cast(assign_two_any<Op, false, false>);
    f.assign_any[0][1] = routine_cast(assign_two_any<Op, false, true>);
    f.assign_any[1][0] = routine_cast(assign_two_any<Op, true, false>);
    f.assign_any[1][1] = routine_cast(assign_two_any<Op, true, true>);
  }
  fill_row<Op, R, kConst>(f);
  fill_row<Op, R, kGlobal>(f);
  fill_row<Op, R, kLocal>(f);
  return f;
}

struct Fusion {
  Category category;
  int32_t id;  // the operator's element id
  Fused routines;
  bool assigns;
  int32_t pushed;  // its PushedOperator, 0 for comparisons
  int32_t tested;  // its TestedComparison, 0 for arithmetic
};

const std::vector<Fusion>& fusions() {
  static const std::vector<Fusion> f = {
      {Category::number, 39, fused_of<Add, double>(), true, kPushedAdd, 0},
      {Category::number, 40, fused_of<Sub, double>(), true, kPushedSub, 0},
      {Category::number, 41, fused_of<Mul, double>(), true, kPushedMul, 0},
      {Category::number, 42, fused_of<Div, double>(), true, kPushedDiv, 0},
      {Category::logic, 29, fused_of<Eq, bool>(), false, 0, kTestedEq},
      {Category::logic, 30, fused_of<Ne, bool>(), false, 0, kTestedNe},
      {Category::logic, 31, fused_of<Ge, bool>(), false, 0, kTestedGe},
      {Category::logic, 32, fused_of<Le, bool>(), false, 0, kTestedLe},
      {Category::logic, 33, fused_of<Gt, bool>(), false, 0, kTestedGt},
      {Category::logic, 34, fused_of<Lt, bool>(), false, 0, kTestedLt},
  };
  return f;
}

// Where the second of an operator's two operands starts, or -1. Every operand's first item
// carries the distance to the end of the operator's operands, and the items of the first
// operand only point within it, so the second starts at the first later item that points
// to the same end. Long first operands are not searched.
int32_t second_operand(const ItemArray& items, size_t k) {
  const ExecItem& first = items[k + 1];
  if (first.skip < 2) return -1;
  const size_t end = k + 1 + size_t(first.skip);
  if (end > items.size()) return -1;
  const size_t limit = std::min(end, k + 2 + 256);
  for (size_t j = k + 2; j < limit; ++j)
    if (items[j].skip > 0 && j + size_t(items[j].skip) == end) return int32_t(j);
  return -1;
}

// Operators over a leaf and an operator over two leaves (either way round) become one
// routine. Runs before the other fusions, which then leave these operators alone.
void fuse_three_leaves(ItemArray& items) {
  uint32_t ops[4];
  const int32_t ids[4] = {39, 40, 41, 42};  // add, sub, mul, div
  for (int k = 0; k < 4; ++k) {
    const Rule* r = find_rule(Category::number, ids[k]);
    if (!r || r->form != Form::operator_list) return;
    ops[k] = routine_index(r->fn);
  }
  static const Nested<Add> add = nested_of<Add>();
  static const Nested<Sub> sub = nested_of<Sub>();
  static const Nested<Mul> mul = nested_of<Mul>();
  static const Nested<Div> div = nested_of<Div>();
  const AnyRoutine* leaf_then[4] = {add.leaf_then_two, sub.leaf_then_two, mul.leaf_then_two, div.leaf_then_two};
  const AnyRoutine* then_leaf[4] = {add.two_then_leaf, sub.two_then_leaf, mul.two_then_leaf, div.two_then_leaf};
  const auto op_of = [&](const ExecItem& it) {
    int op = 0;
    while (op < 4 && it.fn != ops[op]) ++op;
    return op < 4 && it.param == 1 ? op : -1;  // two operands only
  };
  for (size_t k = 0; k + 4 < items.size(); ++k) {
    const int outer = op_of(items[k]);
    if (outer < 0 || items[k + 1].skip != 4) continue;  // the operands span four items
    int inner = -1;
    if (is_leaf(items[k + 1]) && (inner = op_of(items[k + 2])) >= 0 && items[k + 3].skip == 2 &&
        is_leaf(items[k + 3]) && is_leaf(items[k + 4]) && items[k + 2].skip == 3)
      items[k].fn = routine_index(leaf_then[outer][inner]);
    else if ((inner = op_of(items[k + 1])) >= 0 && items[k + 2].skip == 2 && is_leaf(items[k + 2]) &&
             is_leaf(items[k + 3]) && is_leaf(items[k + 4]) && items[k + 4].skip == 1)
      items[k].fn = routine_index(then_leaf[outer][inner]);
  }
}

// The fused assignments by their operator and whether the variable is a local.
template <class Op, bool kLocal>
using AssignmentsOf =
    DirectCalls<assign_two_any<Op, kLocal, false>, assign_two_any<Op, kLocal, true>,
                assign_leaf_first<Op, kLocal, kConst>, assign_leaf_first<Op, kLocal, kGlobal>,
                assign_leaf_first<Op, kLocal, kLocal>, assign_leaf_second<Op, kLocal, kConst>,
                assign_leaf_second<Op, kLocal, kGlobal>, assign_leaf_second<Op, kLocal, kLocal>>;
template <class Op, bool kLocal>
using SelfAssignmentsOf =
    DirectCalls<assign_self<Op, kLocal, kConst>, assign_self<Op, kLocal, kGlobal>, assign_self<Op, kLocal, kLocal>>;
template <bool kLocal>
using LeafAssignments = DirectCalls<assign_leaf<kLocal, kConst>, assign_leaf<kLocal, kGlobal>, assign_leaf<kLocal, kLocal>>;

// What a Number function's body most often is (r = n, r = n * f(n - 1) ...).
using LocalAssignments = JoinedCalls<LeafAssignments<true>, AssignmentsOf<Add, true>, AssignmentsOf<Sub, true>,
                                     AssignmentsOf<Mul, true>, AssignmentsOf<Div, true>>::Type;
// What the statements of a loop's body most often are (i = i + 1, x = leaf, s = s + f(i) ...).
template <bool kLocal>
using LoopAssignments =
    typename JoinedCalls<LeafAssignments<kLocal>, SelfAssignmentsOf<Add, kLocal>, SelfAssignmentsOf<Sub, kLocal>,
                SelfAssignmentsOf<Mul, kLocal>, SelfAssignmentsOf<Div, kLocal>, AssignmentsOf<Add, kLocal>,
                AssignmentsOf<Sub, kLocal>, AssignmentsOf<Mul, kLocal>, AssignmentsOf<Div, kLocal>>::Type;
using LoopStatements = JoinedCalls<LoopAssignments<true>, LoopAssignments<false>>::Type;

void run_loop_statement(Engine& e, uint8_t slot) { LoopStatements::run<void>(slot, e); }

}  // namespace

void run_local_assignment(Engine& e, uint8_t slot) { LocalAssignments::run<void>(slot, e); }

void fuse_items(Engine& e) {
  static const bool entered = (LocalAssignments::enter(g_local_assignment_slot),
                               LoopStatements::enter(g_loop_statement_slot), true);
  (void)entered;
  auto& items = e.compiler.items;
  fuse_number_loops(e);
  fuse_three_leaves(items);
  const uint32_t write[2] = {routine_index(number_write_routine(false)), routine_index(number_write_routine(true))};
  // Number variables assigned a constant or another variable.
  static const AnyRoutine kAssignLeaf[2][3] = {
      {routine_cast(assign_leaf<false, kConst>), routine_cast(assign_leaf<false, kGlobal>),
       routine_cast(assign_leaf<false, kLocal>)},
      {routine_cast(assign_leaf<true, kConst>), routine_cast(assign_leaf<true, kGlobal>),
       routine_cast(assign_leaf<true, kLocal>)}};
  for (size_t k = 0; k + 1 < items.size(); ++k)
    for (int local = 0; local < 2; ++local)
      if (items[k].fn == write[local] && is_leaf(items[k + 1]))
        items[k].fn = routine_index(kAssignLeaf[local][leaf_kind(items[k + 1])]);
  const uint32_t if_fn = routine_index(if_routine()), while_fn = routine_index(while_routine());
  const uint32_t nothing = routine_index(R(exec_nothing));
  for (const Fusion& f : fusions()) {
    const Rule* r = find_rule(f.category, f.id);
    if (!r || r->form != Form::operator_list) continue;
    const uint32_t general = routine_index(r->fn);
    for (size_t k = 0; k + 2 < items.size(); ++k) {
      ExecItem& it = items[k];
      if (it.fn != general || it.param != 1) continue;
      ExecItem* owner = k > 0 ? &items[k - 1] : nullptr;  // the item whose operand this is, if any
      if (!is_leaf(items[k + 1])) {
        // The first operand is an expression: the second may still be a leaf.
        int32_t j = second_operand(items, k);
        bool leaf_after = j >= 0 && size_t(j) + 1 == k + 1 + size_t(items[k + 1].skip) && is_leaf(items[size_t(j)]);
        int b = leaf_after ? leaf_kind(items[size_t(j)]) : 0;
        const int expression = j >= 0 && !is_leaf(items[size_t(j)]) ? 1 : 0;  // the second operand
        it.fn = routine_index(leaf_after ? f.routines.second[b] : f.routines.any[expression]);
        if (!f.assigns || !owner) continue;
        for (int local = 0; local < 2; ++local)
          if (owner->fn == write[local])
            owner->fn = routine_index(leaf_after ? f.routines.assign_second[local][b]
                                                 : f.routines.assign_any[local][expression]);
        continue;
      }
      int a = leaf_kind(items[k + 1]);
      bool both = is_leaf(items[k + 2]) && items[k + 1].skip == 2;  // the second operand is one item
      int b = both ? leaf_kind(items[k + 2]) : 0;
      it.fn = routine_index(both ? f.routines.two[a][b] : f.routines.first[a]);
      if (!owner) continue;
      if (both && f.pushed && owner->fn == kFnNumberPushOperand) owner->data = f.pushed;
      if (!f.assigns) {
        if (both && owner->fn == if_fn) {
          // Then and else blocks of one statement each (or no else) are run from the if.
          const size_t then_block = k + 3, else_block = then_block + size_t(items[then_block].skip);
          const bool single = else_block < items.size() && items[then_block].fn == kFnSingleStatement;
          const bool with_else = single && items[else_block].fn == kFnSingleStatement;
          const bool inline_branches = single && (with_else || items[else_block].fn == nothing);
          owner->fn = routine_index(inline_branches ? f.routines.if_single[with_else ? 1 : 0][a][b]
                                                    : f.routines.if_two[a][b]);
          if (inline_branches) {
            owner->data = f.tested;
            g_tested_if[owner->fn] = 1;
          }
        }
        if (both && owner->fn == while_fn) owner->fn = routine_index(f.routines.while_two[a][b]);
        continue;
      }
      for (int local = 0; local < 2; ++local)
        if (owner->fn == write[local]) {
          // The variable itself as the first operand: x = (op x b).
          const bool self = both && a == (local ? kLocal : kGlobal) && items[k + 1].param == owner->param;
          owner->fn = routine_index(self   ? f.routines.assign_self[local][b]
                                    : both ? f.routines.assign_two[local][a][b]
                                           : f.routines.assign_first[local][a]);
        }
    }
  }
  fuse_number_calls(items);
}

}  // namespace velmo

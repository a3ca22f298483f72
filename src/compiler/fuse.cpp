#include "compiler/fuse.hpp"

#include "compiler/variables.hpp"
#include "exec/run.hpp"

#include <type_traits>
#include <vector>

namespace velmo {
namespace {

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

int leaf_kind(const ExecItem& it) {
  return it.fn == kFnNumberConstant ? kConst : it.fn == kFnNumberGlobal ? kGlobal : kLocal;
}

struct Add { static double op(double a, double b) { return a + b; } };
struct Sub { static double op(double a, double b) { return a - b; } };
struct Mul { static double op(double a, double b) { return a * b; } };
struct Div { static double op(double a, double b) { return a / b; } };

// The comparisons of two operands, exactly as the chains test them (b follows a).
struct Eq { static bool op(double a, double b) { return !(b < a) && !(b > a); } };
struct Ne { static bool op(double a, double b) { return b < a || b > a; } };
struct Ge { static bool op(double a, double b) { return b <= a; } };
struct Le { static bool op(double a, double b) { return !(b < a); } };
struct Gt { static bool op(double a, double b) { return b < a; } };
struct Lt { static bool op(double a, double b) { return !(b <= a); } };

// (op a b) with two leaves.
template <class Op, class R, int A, int B>
R two_leaves(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc;
  e.exec.pc += 2;
  return Op::op(leaf<A>(e, it[0]), leaf<B>(e, it[1]));
}

// (op a b) with a leaf first and any operand after it.
template <class Op, class R, int A>
R leaf_first(Engine& e) {
  double a = leaf<A>(e, e.exec.items[e.exec.pc++]);
  return Op::op(a, run_number(e));
}

// x = (op a b): the write item, the operator item, then its operands.
template <class Op, bool kLocal, int A, int B>
void assign_two_leaves(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 3;
  n.set(at, Op::op(leaf<A>(e, it[2]), leaf<B>(e, it[3])));
}

template <class Op, bool kLocal, int A>
void assign_leaf_first(Engine& e) {
  const ExecItem* it = e.exec.items + e.exec.pc - 1;
  NumberList& n = e.values.numbers;
  int32_t at = kLocal ? n.length() - it[0].param : it[0].param;
  e.exec.pc += 2;
  double a = leaf<A>(e, it[2]);
  double v = Op::op(a, run_number(e));
  n.set(at, v);
}

// The routines of one operator, by leaf kinds.
struct Fused {
  AnyRoutine two[3][3];
  AnyRoutine first[3];
  AnyRoutine assign_two[2][3][3];  // [local]
  AnyRoutine assign_first[2][3];
};

template <class Op, class R, int A>
void fill_row(Fused& f) {
  f.two[A][kConst] = routine_cast(two_leaves<Op, R, A, kConst>);
  f.two[A][kGlobal] = routine_cast(two_leaves<Op, R, A, kGlobal>);
  f.two[A][kLocal] = routine_cast(two_leaves<Op, R, A, kLocal>);
  f.first[A] = routine_cast(leaf_first<Op, R, A>);
  if constexpr (std::is_same_v<R, double>) {
    f.assign_first[0][A] = routine_cast(assign_leaf_first<Op, false, A>);
    f.assign_first[1][A] = routine_cast(assign_leaf_first<Op, true, A>);
    f.assign_two[0][A][kConst] = routine_cast(assign_two_leaves<Op, false, A, kConst>);
    f.assign_two[0][A][kGlobal] = routine_cast(assign_two_leaves<Op, false, A, kGlobal>);
    f.assign_two[0][A][kLocal] = routine_cast(assign_two_leaves<Op, false, A, kLocal>);
    f.assign_two[1][A][kConst] = routine_cast(assign_two_leaves<Op, true, A, kConst>);
    f.assign_two[1][A][kGlobal] = routine_cast(assign_two_leaves<Op, true, A, kGlobal>);
    f.assign_two[1][A][kLocal] = routine_cast(assign_two_leaves<Op, true, A, kLocal>);
  }
}

template <class Op, class R>
Fused fused_of() {
  Fused f{};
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
};

const std::vector<Fusion>& fusions() {
  static const std::vector<Fusion> f = {
      {Category::number, 39, fused_of<Add, double>(), true},
      {Category::number, 40, fused_of<Sub, double>(), true},
      {Category::number, 41, fused_of<Mul, double>(), true},
      {Category::number, 42, fused_of<Div, double>(), true},
      {Category::logic, 29, fused_of<Eq, bool>(), false},
      {Category::logic, 30, fused_of<Ne, bool>(), false},
      {Category::logic, 31, fused_of<Ge, bool>(), false},
      {Category::logic, 32, fused_of<Le, bool>(), false},
      {Category::logic, 33, fused_of<Gt, bool>(), false},
      {Category::logic, 34, fused_of<Lt, bool>(), false},
  };
  return f;
}

}  // namespace

void fuse_items(Engine& e) {
  auto& items = e.compiler.items;
  const uint32_t write[2] = {routine_index(number_write_routine(false)), routine_index(number_write_routine(true))};
  for (const Fusion& f : fusions()) {
    const Rule* r = find_rule(f.category, f.id);
    if (!r || r->form != Form::operator_list) continue;
    const uint32_t general = routine_index(r->fn);
    for (size_t k = 0; k + 2 < items.size(); ++k) {
      ExecItem& it = items[k];
      if (it.fn != general || it.param != 1 || !is_leaf(items[k + 1])) continue;
      int a = leaf_kind(items[k + 1]);
      bool both = is_leaf(items[k + 2]) && items[k + 1].skip == 2;  // the second operand is one item
      int b = both ? leaf_kind(items[k + 2]) : 0;
      it.fn = routine_index(both ? f.routines.two[a][b] : f.routines.first[a]);
      if (!f.assigns || k == 0) continue;
      ExecItem& w = items[k - 1];
      for (int local = 0; local < 2; ++local)
        if (w.fn == write[local])
          w.fn = routine_index(both ? f.routines.assign_two[local][a][b] : f.routines.assign_first[local][a]);
    }
  }
}

}  // namespace velmo

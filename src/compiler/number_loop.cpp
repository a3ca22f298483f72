#include "compiler/number_loop.hpp"

#include "compiler/compiler.hpp"
#include "compiler/number_ops.hpp"
#include "compiler/variables.hpp"
#include "exec/control.hpp"
#include "exec/run.hpp"
#include "expr/conversions.hpp"

namespace velmo {

namespace {

using namespace number_ops;

// ---- making a loop's steps from its items ----

struct LoopRoutines {
  uint32_t arithmetic[4];  // the general add, subtract, multiply, divide
  uint32_t compare[6];     // the general =, <>, >=, <=, >, <
  uint32_t write[2];       // a global and a local Number variable written
  bool ok = false;
};

LoopRoutines loop_routines() {
  LoopRoutines r;
  const int32_t arithmetic[4] = {39, 40, 41, 42}, compare[6] = {29, 30, 31, 32, 33, 34};
  for (int k = 0; k < 4; ++k) {
    const Rule* rule = find_rule(Category::number, arithmetic[k]);
    if (!rule || rule->form != Form::operator_list) return r;
    r.arithmetic[k] = routine_index(rule->fn);
  }
  for (int k = 0; k < 6; ++k) {
    const Rule* rule = find_rule(Category::logic, compare[k]);
    if (!rule || rule->form != Form::operator_list) return r;
    r.compare[k] = routine_index(rule->fn);
  }
  r.write[0] = routine_index(number_write_routine(false));
  r.write[1] = routine_index(number_write_routine(true));
  r.ok = true;
  return r;
}

// An operand made so far: a leaf (or a kept temporary) or the accumulator.
struct Value {
  bool in_x = false;
  LoopRef ref;
};

class LoopMaker {
 public:
  LoopMaker(const ItemArray& items, const LoopRoutines& r, NumberLoop& loop) : items_(items), r_(r), loop_(loop) {}

  // The Number expression at k into `out` (temporaries from `depth` up); k moves past it.
  bool expression(size_t& k, int32_t depth, Value& out) {
    if (k >= items_.size()) return false;
    const ExecItem& it = items_[k];
    if (leaf(it, out.ref)) {
      out.in_x = false;
      ++k;
      return true;
    }
    int op = 0;
    while (op < 4 && it.fn != r_.arithmetic[op]) ++op;
    if (op == 4 || it.param < 1) return false;  // one operand negates or inverts: left to the items
    if (depth >= kLoopMaxTemps) return false;
    ++k;
    // The operands fold from the left, as the operator runs them: r = a; r = r op b; ...
    Value a;
    if (!expression(k, depth, a)) return false;
    for (int32_t n = it.param; n > 0; --n) {
      if (!combine(k, depth, a, kLoopArithmetic, 4, op)) return false;
    }
    out = a;
    return true;
  }

  // The condition at k: a comparison of two expressions.
  bool condition(size_t& k) {
    if (k >= items_.size()) return false;
    const ExecItem& it = items_[k];
    int op = 0;
    while (op < 6 && it.fn != r_.compare[op]) ++op;
    if (op == 6 || it.param != 1) return false;  // longer chains skip what they leave: left to the items
    ++k;
    Value a;
    return expression(k, 0, a) && combine(k, 0, a, kLoopTest, 6, op);
  }

  // A repeat's first step.
  bool count() { return step(kLoopCount, {}, {}, {}); }

  // The statement at k: a plain Number variable assigned an expression.
  bool statement(size_t& k) {
    const ExecItem& it = items_[k];
    int local = 0;
    while (local < 2 && it.fn != r_.write[local]) ++local;
    if (local == 2) return false;
    const LoopRef x{local ? LoopOperand::local : LoopOperand::global, it.param};
    if (!step(kLoopStop, {}, {}, {})) return false;
    ++k;
    Value v;
    if (!expression(k, 0, v)) return false;
    if (!v.in_x) return step(kLoopMove, v.ref, {}, x);
    // The last step made the accumulator: it writes the variable instead.
    LoopStep& last = loop_.steps.back();
    last.code = uint8_t(last.code + (kFormStoreAB - kFormAB) * 4);
    last.dst = x;
    return true;
  }

 private:
  bool leaf(const ExecItem& it, LoopRef& ref) {
    switch (it.fn) {
      case kFnNumberConstant:
        if (int32_t(loop_.constants.size()) >= kLoopMaxConstants) return false;
        ref = {LoopOperand::constant, int32_t(loop_.constants.size())};
        loop_.constants.push_back(item_number(it));
        return true;
      case kFnNumberGlobal: ref = {LoopOperand::global, it.param}; return true;
      case kFnNumberLocal: ref = {LoopOperand::local, it.param}; return true;
      default: return false;
    }
  }

  // a = a op (the expression at k), as step family `base` (with `ops` operators) makes it;
  // the result is in the accumulator.
  bool combine(size_t& k, int32_t depth, Value& a, int base, int ops, int op) {
    if (k >= items_.size()) return false;
    const ExecItem& next = items_[k];
    const bool next_leaf = next.fn == kFnNumberConstant || next.fn == kFnNumberGlobal || next.fn == kFnNumberLocal;
    if (a.in_x && !next_leaf) {
      // Both operands need the accumulator: the first waits in a temporary.
      const LoopRef t{LoopOperand::temp, depth};
      if (!step(kLoopStore, {}, {}, t)) return false;
      a = {false, t};
    }
    Value b;
    if (!expression(k, depth + 1, b)) return false;
    const int form = a.in_x ? kFormXB : b.in_x ? kFormAX : kFormAB;
    if (!step(uint8_t(base + form * ops + op), a.ref, b.ref, {})) return false;
    a.in_x = true;
    return true;
  }

  bool step(uint8_t code, LoopRef a, LoopRef b, LoopRef dst) {
    if (int32_t(loop_.steps.size()) >= kLoopMaxSteps) return false;
    loop_.steps.push_back({code, a, b, dst});
    return true;
  }

  const ItemArray& items_;
  const LoopRoutines& r_;
  NumberLoop& loop_;
};

// The steps of the while or repeat item at w, or false when its loop does not qualify.
bool make_loop(const ItemArray& items, size_t w, const LoopRoutines& r, bool repeat, NumberLoop& loop) {
  LoopMaker m(items, r, loop);
  size_t k = w + 1;
  loop.repeat = repeat;
  if (repeat) {
    // The count runs through its items, once, before the first pass: its steps only tell
    // where the body starts.
    NumberLoop count;
    LoopMaker c(items, r, count);
    Value v;
    if (!c.expression(k, 0, v) || !m.count()) return false;
  } else if (!m.condition(k)) {
    return false;
  }
  const size_t body = k;
  if (body >= items.size()) return false;
  const ExecItem& b = items[body];
  int32_t statements = 0;
  if (b.fn == kFnSingleStatement) statements = 1;
  else if (b.fn == kFnGroup && b.param >= 1) statements = b.param + 1;
  else return false;
  const size_t end = body + size_t(b.skip);
  if (b.skip < 2 || end > items.size()) return false;
  k = body + 1;
  for (int32_t n = 0; n < statements; ++n) {
    if (k >= end || !m.statement(k)) return false;
  }
  if (k != end) return false;  // the statements fill the block exactly
  if (int32_t(loop.steps.size()) >= kLoopMaxSteps) return false;
  loop.steps.push_back({kLoopPass, {}, {}, {}});
  loop.body = int32_t(body - (w + 1));
  loop.end = int32_t(end - (w + 1));
  return true;
}

// ---- running a loop ----

// Steps jump to the next step's handler through its address where the compiler takes the
// addresses of labels (GCC, clang, emscripten), and through a switch elsewhere.
#if defined(__GNUC__) && !defined(VELMO_SWITCH_DISPATCH)
#define VELMO_THREADED 1
#else
#define VELMO_THREADED 0
#endif

// A step with its operands resolved to addresses.
struct Resolved {
#if VELMO_THREADED
  const void* label;
#else
  uint8_t code;
#endif
  double* dst;
  const double* a;
  const double* b;
};

// The variables' addresses in the Number list as it is now; false when one is out of range
// (its reads would give 0 and its writes be dropped: the items do that).
bool resolve(Engine& e, const NumberLoop& loop, double* scratch, Resolved* out, const void* const* labels) {
  NumberList& numbers = e.values.numbers;
  double* data = numbers.data();
  const int32_t length = numbers.length();
  double* constants = scratch + kLoopMaxTemps;
  for (size_t c = 0; c < loop.constants.size(); ++c) constants[c] = loop.constants[c];
  const auto at = [&](const LoopRef& r, double*& p) {
    int32_t i = 0;
    switch (r.kind) {
      case LoopOperand::constant: p = constants + r.index; return true;
      case LoopOperand::temp: p = scratch + r.index; return true;
      case LoopOperand::global: i = r.index; break;
      case LoopOperand::local: i = length - r.index; break;
    }
    if (uint32_t(i) >= uint32_t(length)) return false;
    p = data + i;
    return true;
  };
  for (size_t s = 0; s < loop.steps.size(); ++s) {
    const LoopStep& st = loop.steps[s];
    Resolved& o = out[s];
#if VELMO_THREADED
    o.label = labels[st.code];
#else
    (void)labels;
    o.code = st.code;
#endif
    double* a = scratch;
    double* b = scratch;
    double* dst = scratch;
    bool ok = true;
    if (st.code < kLoopTest) {
      const int form = st.code / 4;
      const bool reads_a = form != kFormXB && form != kFormStoreXB;
      const bool reads_b = form != kFormAX && form != kFormStoreAX;
      ok = (!reads_a || at(st.a, a)) && (!reads_b || at(st.b, b)) && (form < kFormStoreAB || at(st.dst, dst));
    } else if (st.code < kLoopMove) {
      const int form = (st.code - kLoopTest) / 6;
      ok = (form == kFormXB || at(st.a, a)) && (form == kFormAX || at(st.b, b));
    } else if (st.code == kLoopMove) {
      ok = at(st.a, a) && at(st.dst, dst);
    } else if (st.code == kLoopStore) {
      ok = at(st.dst, dst);
    }
    if (!ok) return false;
    o.a = a;
    o.b = b;
    o.dst = dst;
  }
  return true;
}

// The general loop over the items, from the condition or count at the exec pointer.
void run_as_items(Engine& e, const NumberLoop& loop) {
  reinterpret_cast<CommandRoutine>(loop.repeat ? repeat_routine() : while_routine())(e);
}

// The rest of a loop over its items, as the general loop goes on from its yield point:
// the passes left of a repeat, or the while from its condition.
void rest_as_items(Engine& e, const NumberLoop& loop, int32_t first, int64_t left, LoopRefresh& refresh) {
  if (loop.repeat) {
    e.exec.pc = first + loop.body;
    run_repeat(e, left, refresh);
  } else {
    e.exec.pc = first;
    run_while(e, refresh);
  }
}

// What a loop keeps between the calls of its passes.
struct LoopRun {
  int32_t condition = 0;  // the condition or count
  bool started = false;
  int64_t left = 0;     // a repeat's passes left
  int32_t yields = 0;   // the yield counter, or without a display the passes until the loop leaves
  LoopRefresh refresh;
};

// The handlers: x is the accumulator, s the step.
#define VELMO_ARITHMETIC(F)                                                     \
  F(ab_add, x = Add::op(*s->a, *s->b)) F(ab_sub, x = Sub::op(*s->a, *s->b))       \
  F(ab_mul, x = Mul::op(*s->a, *s->b)) F(ab_div, x = Div::op(*s->a, *s->b))       \
  F(xb_add, x = Add::op(x, *s->b)) F(xb_sub, x = Sub::op(x, *s->b))               \
  F(xb_mul, x = Mul::op(x, *s->b)) F(xb_div, x = Div::op(x, *s->b))               \
  F(ax_add, x = Add::op(*s->a, x)) F(ax_sub, x = Sub::op(*s->a, x))               \
  F(ax_mul, x = Mul::op(*s->a, x)) F(ax_div, x = Div::op(*s->a, x))               \
  F(sab_add, *s->dst = Add::op(*s->a, *s->b)) F(sab_sub, *s->dst = Sub::op(*s->a, *s->b)) \
  F(sab_mul, *s->dst = Mul::op(*s->a, *s->b)) F(sab_div, *s->dst = Div::op(*s->a, *s->b)) \
  F(sxb_add, *s->dst = Add::op(x, *s->b)) F(sxb_sub, *s->dst = Sub::op(x, *s->b))   \
  F(sxb_mul, *s->dst = Mul::op(x, *s->b)) F(sxb_div, *s->dst = Div::op(x, *s->b))   \
  F(sax_add, *s->dst = Add::op(*s->a, x)) F(sax_sub, *s->dst = Sub::op(*s->a, x))   \
  F(sax_mul, *s->dst = Mul::op(*s->a, x)) F(sax_div, *s->dst = Div::op(*s->a, x))
#define VELMO_TESTS(F)                                                          \
  F(ab_eq, Eq::op(*s->a, *s->b)) F(ab_ne, Ne::op(*s->a, *s->b)) F(ab_ge, Ge::op(*s->a, *s->b)) \
  F(ab_le, Le::op(*s->a, *s->b)) F(ab_gt, Gt::op(*s->a, *s->b)) F(ab_lt, Lt::op(*s->a, *s->b)) \
  F(xb_eq, Eq::op(x, *s->b)) F(xb_ne, Ne::op(x, *s->b)) F(xb_ge, Ge::op(x, *s->b))             \
  F(xb_le, Le::op(x, *s->b)) F(xb_gt, Gt::op(x, *s->b)) F(xb_lt, Lt::op(x, *s->b))             \
  F(ax_eq, Eq::op(*s->a, x)) F(ax_ne, Ne::op(*s->a, x)) F(ax_ge, Ge::op(*s->a, x))             \
  F(ax_le, Le::op(*s->a, x)) F(ax_gt, Gt::op(*s->a, x)) F(ax_lt, Lt::op(*s->a, x))

// Passes of the loop until it ends (false) or until about e.exec.loop_entry_passes passes
// have run (true): then it leaves at its yield point, to be called again (kept out of line,
// so that a browser's engine, which optimises a function only when it is entered again,
// takes its optimised code to the loop's later passes).
[[gnu::hot, gnu::noinline]] bool number_passes(Engine& e, const NumberLoop& loop, LoopRun& run) {
  const int32_t condition = run.condition;
  double scratch[kLoopMaxTemps + kLoopMaxConstants];
  Resolved steps[kLoopMaxSteps];
  // The handlers in the order of their codes.
#define VELMO_ENUM(name, expr) k_##name,
  enum : uint8_t { VELMO_ARITHMETIC(VELMO_ENUM) VELMO_TESTS(VELMO_ENUM) k_move, k_store, k_stop, k_pass, k_count };
#undef VELMO_ENUM
  static_assert(int(k_ab_add) == kLoopArithmetic && int(k_ab_eq) == kLoopTest && int(k_move) == kLoopMove &&
                int(k_store) == kLoopStore && int(k_stop) == kLoopStop && int(k_pass) == kLoopPass && int(k_count) == kLoopCount);
#if VELMO_THREADED
  // Threaded: each step jumps straight to the next step's handler.
#define VELMO_LABEL(name, expr) &&name,
  static const void* const labels[kLoopCodes] = {VELMO_ARITHMETIC(VELMO_LABEL) VELMO_TESTS(VELMO_LABEL) &&move,
                                                 &&store, &&stop, &&pass, &&count};
#undef VELMO_LABEL
#define VELMO_NEXT goto* s->label
#else
  static const void* const* labels = nullptr;
#define VELMO_NEXT goto dispatch
#endif
  if (!resolve(e, loop, scratch, steps, labels)) {
    if (!run.started) run_as_items(e, loop);
    else rest_as_items(e, loop, condition, run.left, run.refresh);  // (not seen: nothing ran since it left)
    return false;
  }
  DisplayState* d = e.display;
  if (!run.started) {
    run.started = true;
    // A repeat's count, as the general repeat takes it.
    if (loop.repeat) {
      run.left = to_integer(run_number(e));
      if (run.left < 0) run.left = -run.left;  // the absolute value, 2147483648 included
    }
    run.refresh = loop_start(e);
    run.yields = d ? d->frame.yield_counter : e.exec.loop_entry_passes;
  }
  int64_t left = run.left;
  LoopRefresh& refresh = run.refresh;
  // Nothing in the body touches the display, so the yield counter lives here between yield
  // points; the refresh countdown changes only within them.
  int32_t yields = run.yields;
  // The passes this call may still run, counted down by the yield counter's runs.
  int32_t budget = e.exec.loop_entry_passes, period = yields;
  // A signal sets the flags at any time: read them from memory every time.
  const volatile uint32_t* stop_bits = &e.exec.stop.bits;
  const Resolved* s = steps;
  double x = 0;
#if !VELMO_THREADED
dispatch:
  switch (s->code) {
#define VELMO_CASE(name, expr) \
  case k_##name:               \
    goto name;
    VELMO_ARITHMETIC(VELMO_CASE)
    VELMO_TESTS(VELMO_CASE)
#undef VELMO_CASE
    case k_move: goto move;
    case k_store: goto store;
    case k_stop: goto stop;
    case k_pass: goto pass;
    default: goto count;
  }
#endif
  VELMO_NEXT;
#define VELMO_DO(name, expr) \
  name:                      \
  expr;                      \
  ++s;                       \
  VELMO_NEXT;
  VELMO_ARITHMETIC(VELMO_DO)
#undef VELMO_DO
#define VELMO_TEST(name, test) \
  name:                        \
  if (!(test)) goto done;      \
  ++s;                         \
  VELMO_NEXT;
  VELMO_TESTS(VELMO_TEST)
#undef VELMO_TEST
move:
  *s->dst = *s->a;
  ++s;
  VELMO_NEXT;
store:
  *s->dst = x;
  ++s;
  VELMO_NEXT;
stop:
  if (*stop_bits) [[unlikely]] goto stopped;
  ++s;
  VELMO_NEXT;
pass:
  if (*stop_bits) [[unlikely]] goto stopped;
  if (yields > 1) [[likely]] {
    --yields;
    s = steps;
    VELMO_NEXT;
  }
  budget -= period > 1 ? period : 1;
  if (d) {
    d->frame.yield_counter = yields;
    yield_check(*d, refresh);
    yields = d->frame.yield_counter;
    // What ran in the yield may have moved the Number list: the addresses are taken again.
    if (!resolve(e, loop, scratch, steps, labels)) [[unlikely]] {
      rest_as_items(e, loop, condition, left, refresh);
      return false;  // (the items' loop keeps the counter in the display)
    }
  } else {
    yields = e.exec.loop_entry_passes;  // no yield point: the count only tells when to leave
  }
  if (budget <= 0) {
    run.left = left;
    run.yields = yields;
    return true;
  }
  period = yields;
  s = steps;
  VELMO_NEXT;
count:
  if (left <= 0) goto done;
  --left;
  ++s;
  VELMO_NEXT;
#undef VELMO_NEXT
stopped:
  e.exec.stop.bits &= ~kStopBreak;
done:
  if (d) d->frame.yield_counter = yields;
  e.exec.pc = condition + loop.end;
  return false;
}

[[gnu::hot]] void exec_number_loop(Engine& e) {
  const NumberLoop& loop = e.compiler.number_loops[size_t(own_item(e).data)];
  LoopRun run;
  run.condition = e.exec.pc;
  call_passes([&] { return number_passes(e, loop, run); }, true);
}

#undef VELMO_ARITHMETIC
#undef VELMO_TESTS

}  // namespace

void fuse_number_loops(Engine& e) {
  const LoopRoutines r = loop_routines();
  if (!r.ok) return;
  ItemArray& items = e.compiler.items;
  const uint32_t while_fn = routine_index(while_routine()), repeat_fn = routine_index(repeat_routine());
  const uint32_t loop_fn = routine_index(R(exec_number_loop));
  for (size_t w = 0; w + 1 < items.size(); ++w) {
    if (items[w].fn != while_fn && items[w].fn != repeat_fn) continue;
    NumberLoop loop;
    if (!make_loop(items, w, r, items[w].fn == repeat_fn, loop)) continue;
    items[w].fn = loop_fn;
    items[w].data = int32_t(e.compiler.number_loops.size());
    e.compiler.number_loops.push_back(std::move(loop));
  }
}

}  // namespace velmo

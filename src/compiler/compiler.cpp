/*
 * Compiles the program's element tree into the flat item array that the engine executes. Each
 * element is looked up in its category's rules, and the rule's form decides which items are
 * emitted; operands go back through the same entry point, so nesting becomes recursion. Code that
 * fails to compile is cut off the end of the array again, which lets callers try alternatives. The
 * rules must be installed before anything is compiled, and calls get their targets only after all
 * bodies have been placed.
 */
#include "compiler/compiler.hpp"

#include <algorithm>
#include <vector>

#include "compiler/fuse.hpp"
#include "compiler/variables.hpp"
#include "exec/control.hpp"
#include "exec/run.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

constexpr int32_t kMaxElementId = 1024;

// Each category's rule for an element id, as a number into g_rule_list (0: none), so that
// the table is a few pages that start-up fills, not a score of them.
uint16_t g_rules[kCategoryCount][kMaxElementId];
// Entry 0 is null, so an id whose table entry was never filled leads to a null rule without a
// separate test.
std::vector<const Rule*> g_rule_list{nullptr};
const Rule* g_default_rules[kCategoryCount];  // id -1: the category's default value
uint8_t g_call_routine[kMaxRoutines];

const ElementArray& prog(const Engine& e) { return e.program.program; }

// Items that stand for a value nobody gave.
double constant_routine(Engine& e) { return item_number(own_item(e)); }
bool logic_true(Engine&) { return true; }
bool logic_false(Engine&) { return false; }
void text_empty(Engine&, Text& out) { out.reset(); }

}  // namespace

// ---- emission ----

int32_t emit(Engine& e, AnyRoutine fn, int32_t param, int32_t data) {
  // Callers keep the returned index rather than a reference, since growth may move the array.
  auto& items = e.compiler.items;
  // The array grows by 256 items whenever it is full.
  if (items.size() == items.capacity()) items.reserve(items.capacity() + 256);
  items.push_back(ExecItem{routine_index(fn), param, data, 0});
  return int32_t(items.size() - 1);
}

int32_t emit_number_constant(Engine& e, double value) {
  // The value is stored in the item itself, where constant_routine reads it back at run time.
  int32_t i = emit(e, constant_routine);
  set_item_number(e.compiler.items[size_t(i)], value);
  return i;
}


// Only ever shortens: an index beyond the end or below 0 is ignored.
void rewind(Engine& e, int32_t index) {
  if (index >= 0 && size_t(index) <= e.compiler.items.size()) e.compiler.items.resize(size_t(index));
}

int32_t emission_count(const Engine& e) { return int32_t(e.compiler.items.size()); }
ExecItem& item_at(Engine& e, int32_t index) { return e.compiler.items[size_t(index)]; }

// ---- rules ----

const Rule* find_rule(Category c, int32_t id) {
  if (id == -1) return g_default_rules[int(c)];
  if (id < 0 || id >= kMaxElementId) return nullptr;
  return g_rule_list[g_rules[int(c)][id]];
}

void install_rule_set(const RuleSet& s) {
  for (const Rule& r : s.rules) {
    if (r.id >= 0 && r.id < kMaxElementId) {
      // The number is taken before the push, so it is the position the rule is about to get. Only
      // a pointer is stored, so the rule tables must outlive the compiler. A later rule for the
      // same id replaces the earlier one.
      g_rules[int(s.category)][r.id] = uint16_t(g_rule_list.size());
      g_rule_list.push_back(&r);
    }
    if (r.id == -1) g_default_rules[int(s.category)] = &r;
  }
}

bool is_call_routine(uint32_t fn) { return fn < kMaxRoutines && g_call_routine[fn]; }
void register_call_routine(AnyRoutine fn) { g_call_routine[routine_index(fn)] = 1; }

// ---- operands ----

void operand_children(const Engine& e, int32_t element, std::vector<int32_t>& out) {
  const ElementArray& p = prog(e);
  int32_t end = element + p.rec[size_t(element)].size;
  // An element's size counts itself and everything below it, so adding it leads to the next
  // sibling. A child at 11 with size 2 is followed by the one at 13. Absent groups are listed as
  // ordinary children, and `compile` then refuses them.
  for (int32_t k = element + 1; k < end; k += p.rec[size_t(k)].size) {
    const Element& el = p.el[size_t(k)];
    if (el.id == kGroupId && (el.flags & kHasChildren) && !element_absent(el)) {
      operand_children(e, k, out);  // groups are transparent
    } else {
      out.push_back(k);
    }
  }
}

static bool first_child_compiles(Engine& e, int32_t element, Category c) {
  const ElementArray& p = prog(e);
  // In prefix order the first child directly follows its parent, hence element + 1.
  if (!p.valid(element) || !(p.el[size_t(element)].flags & kHasChildren) || element + 1 >= p.count()) return false;
  return compile(e, c, element + 1);
}

bool emit_with_operand(Engine& e, int32_t element, Category c, AnyRoutine fn, int32_t param, int32_t data) {
  int32_t at = emit(e, fn, param, data);
  if (first_child_compiles(e, element, c)) return true;
  rewind(e, at);
  return false;
}

void install_rule_set(const RuleSet& s);

static void emit_default(Engine& e, Category c, double number_default) {
  switch (c) {
    case Category::number: emit_number_constant(e, number_default); break;
    case Category::logic: emit(e, number_default != 0 ? logic_true : logic_false); break;
    case Category::text: emit(e, text_empty); break;
    default: {
      // The media categories give their empty value (the board map for Maps); their
      // routines come with their types.
      if (const Rule* r = find_rule(c, -1)) emit(e, r->fn);
      break;
    }
  }
}

void parameter_operand(Engine& e, int32_t element, int32_t key, Category c, double number_default) {
  const ElementArray& p = prog(e);
  if (p.valid(element)) {
    int32_t end = element + p.rec[size_t(element)].size;
    for (int32_t k = element + 1; k < end; k += p.rec[size_t(k)].size) {
      const Element& el = p.el[size_t(k)];
      // Compared as key - 20000: an id from the container may be any 32-bit value.
      if (el.id != key - 20000 || !(el.flags & kHasChildren) || element_absent(el)) continue;
      // A matching child whose operand does not compile does not end the search; a later child
      // with the same id may still serve before the default does.
      if (first_child_compiles(e, k, c)) return;
    }
  }
  emit_default(e, c, number_default);
}

// ---- blocks ----

bool block_compile(Engine& e, int32_t element) {
  // `param` starts at -1 and grows by one per statement, so it ends as the count minus one: -1 for
  // none, 0 for one, 1 for two. The routine is chosen from it at the end.
  int32_t block = emit(e, R(exec_nothing), -1);
  std::vector<int32_t> firsts;
  std::vector<int32_t> kids;
  operand_children(e, element, kids);
  for (int32_t k : kids) {
    int32_t before = emission_count(e);
    if (!compile(e, Category::command, k) || emission_count(e) == before) continue;
    item_at(e, block).param += 1;
    firsts.push_back(before);
    int32_t now = emission_count(e);
    // Each statement's first item holds the distance to the end of the block, so all earlier ones
    // are updated whenever another is added. Statements at 5 (three items) and 8 (two items) end
    // with skips of 5 and 2.
    for (int32_t f : firsts) item_at(e, f).skip = now - f;
  }
  // The reference is taken only now, because compiling the statements may have moved the array.
  ExecItem& b = item_at(e, block);
  b.fn = routine_index(b.param < 0 ? R(exec_nothing) : b.param == 0 ? R(exec_single) : R(exec_group));
  return true;
}

void sub_block_compile(Engine& e, int32_t element, int32_t key) {
  int32_t start = emission_count(e);
  bool done = false;
  const ElementArray& p = prog(e);
  if (p.valid(element)) {
    int32_t end = element + p.rec[size_t(element)].size;
    for (int32_t k = element + 1; k < end && !done; k += p.rec[size_t(k)].size) {
      const Element& el = p.el[size_t(k)];
      // Compared as key - 20000: an id from the container may be any 32-bit value.
      if (el.id != key - 20000 || !(el.flags & kHasChildren) || element_absent(el)) continue;
      done = block_compile(e, k);
    }
  }
  // Something is emitted in every case, so the item at `start` exists when its skip is set.
  if (!done) emit(e, R(exec_nothing), -1);
  item_at(e, start).skip = emission_count(e) - start;
}

// ---- the category compilers ----

static bool compile_operator_list(Engine& e, int32_t element, const Rule& r) {
  int32_t at = emit(e, r.fn, -1);
  std::vector<int32_t> kids, firsts;
  operand_children(e, element, kids);
  for (int32_t k : kids) {
    int32_t before = emission_count(e);
    // An operand that does not compile is left out and the operator works on the rest; only when
    // none is left does the whole element fail.
    if (!compile(e, r.operand, k)) continue;
    item_at(e, at).param += 1;
    firsts.push_back(before);
    int32_t now = emission_count(e);
    for (int32_t f : firsts) item_at(e, f).skip = now - f;
  }
  if (item_at(e, at).param < 0) {
    rewind(e, at);
    return false;
  }
  // With a single operand there is nothing to combine, so the rule's second routine takes over if
  // it has one.
  if (item_at(e, at).param == 0 && r.fn1) item_at(e, at).fn = routine_index(r.fn1);
  return true;
}

bool compile(Engine& e, Category c, int32_t element) {
  const ElementArray& p = prog(e);
  if (!p.valid(element)) return false;
  const Element& el = p.el[size_t(element)];
  if (element_absent(el)) return false;
  const Rule* r = find_rule(c, el.id);
  if (!r) return false;
  switch (r->form) {
    case Form::constant: emit_number_constant(e, r->value); return true;
    case Form::none: emit(e, r->fn, r->extra); return true;
    case Form::unary: return emit_with_operand(e, element, r->operand, r->fn, r->extra);
    case Form::operator_list: return compile_operator_list(e, element, *r);
    // Each parameter is handled in the rule's order, whatever order the program's children are in,
    // and a missing one is replaced by its default.
    case Form::params:
      emit(e, r->fn, r->extra);
      for (int k = 0; k < r->param_count; ++k)
        parameter_operand(e, element, 20000 + r->params[k].id, r->params[k].category, r->params[k].def);
      return true;
    case Form::optional:
      if (emit_with_operand(e, element, r->operand, r->fn, r->extra)) return true;
      emit(e, r->fn1, r->extra);
      return true;
    case Form::custom: {
      int32_t before = emission_count(e);
      if (r->custom(e, element, *r)) return true;
      // A custom rule may fail after emitting some items; removing them keeps the promise that
      // false means nothing was emitted.
      rewind(e, before);
      return false;
    }
  }
  return false;
}

// ---- the whole program ----

void compile_all(Engine& e) {
  fix_routine_index(R(constant_routine), kFnNumberConstant);
  install_rules();
  ElementArray& p = e.program.program;
  e.compiler.items.clear();
  e.compiler.number_loops.clear();
  for (int32_t i = 0; i < p.count(); i += p.rec[size_t(i)].size) {
    // Noted for each top-level element so that calls can be directed to it below.
    p.rec[size_t(i)].code_start = emission_count(e);
    block_compile(e, i);
  }
  e.compiler.main_start = emission_count(e);
  if (!compile_main_call(e)) e.compiler.main_start = 0;
  // Done after all bodies are compiled, because a call may name a function that comes later. Until
  // here a call's `param` is an element index; now it becomes that element's code_start, or 0 if
  // the index is not valid.
  for (ExecItem& it : e.compiler.items) {
    if (!is_call_routine(it.fn)) continue;
    it.param = p.valid(it.param) ? p.rec[size_t(it.param)].code_start : 0;
  }
  fuse_items(e);
  // Taken last, since any growth of the array would leave this pointer behind.
  e.exec.items = e.compiler.items.data();
}

}  // namespace velmo

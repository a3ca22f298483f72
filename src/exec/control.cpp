#include "exec/control.hpp"
#include "sound/music_run.hpp"


#include "exec/run.hpp"
#include "expr/conversions.hpp"
#include "graphics/media_run.hpp"
#include "sound/sound_run.hpp"

namespace velmo {

void exec_group(Engine& e) {
  int32_t n = own_item(e).param;
  for (int32_t k = 0; k <= n; ++k) {
    if (e.exec.stop.bits) {
      skip_here(e);  // to the end of the block
      return;
    }
    run_command(e);
  }
}

void exec_single(Engine& e) {
  if (e.exec.stop.bits) {
    skip_here(e);
    return;
  }
  run_command(e);
}

void exec_nothing(Engine&) {}

namespace {

enum class Passes : uint8_t { more, ended, stopped };

// A loop's passes, a bounded number in one call (kept out of line, so that the loop is
// entered again and again, as a browser's engine needs to optimise it).
[[gnu::noinline]] Passes while_passes(Engine& e, int32_t condition, LoopRefresh& refresh) {
  for (int32_t n = e.exec.loop_entry_passes;;) {
    if (!run_logic(e)) return Passes::ended;
    if (!loop_pass(e, refresh)) return Passes::stopped;
    e.exec.pc = condition;
    if (--n <= 0) return Passes::more;
  }
}

[[gnu::noinline]] Passes repeat_passes(Engine& e, int32_t body, int64_t& left, LoopRefresh& refresh) {
  for (int32_t n = e.exec.loop_entry_passes;;) {
    if (left <= 0) return Passes::ended;
    --left;
    if (!loop_pass(e, refresh)) return Passes::stopped;
    e.exec.pc = body;
    if (--n <= 0) return Passes::more;
  }
}

}  // namespace

void run_while(Engine& e, LoopRefresh& refresh) {
  const int32_t condition = e.exec.pc;
  if (call_passes([&] { return while_passes(e, condition, refresh); }, Passes::more) == Passes::ended)
    skip_here(e);  // over the body
}

void run_repeat(Engine& e, int64_t left, LoopRefresh& refresh) {
  const int32_t body = e.exec.pc;
  if (call_passes([&] { return repeat_passes(e, body, left, refresh); }, Passes::more) == Passes::ended)
    skip_here(e);
}

namespace {

// ---- if (2): if item, condition, then block, else block ----

void exec_if(Engine& e) {
  if (run_logic(e)) {
    run_block(e);  // the then block
    skip_here(e);  // over the else block
  } else {
    skip_here(e);  // over the then block
    run_block(e);  // the else block
  }
}

bool compile_if(Engine& e, int32_t element, const Rule&) {
  emit(e, exec_if);
  parameter_operand(e, element, 20003, Category::logic, 1);
  sub_block_compile(e, element, 20004);
  sub_block_compile(e, element, 20005);
  return true;
}

// ---- while (6): while item, condition, body block ----

void exec_while(Engine& e) {
  LoopRefresh refresh = loop_start(e);
  run_while(e, refresh);
}

bool compile_while(Engine& e, int32_t element, const Rule&) {
  emit(e, exec_while);
  parameter_operand(e, element, 20007, Category::logic, 0);
  sub_block_compile(e, element, 20008);
  return true;
}

// ---- repeat (247): repeat item, count, body block ----

void exec_repeat(Engine& e) {
  int64_t n = to_integer(run_number(e));
  if (n < 0) n = -n;  // the absolute value, 2147483648 included
  LoopRefresh refresh = loop_start(e);
  run_repeat(e, n, refresh);
}

bool compile_repeat(Engine& e, int32_t element, const Rule&) {
  emit(e, exec_repeat);
  parameter_operand(e, element, 20248, Category::number, 0);
  sub_block_compile(e, element, 20008);
  return true;
}

void exec_break(Engine& e) { e.exec.stop.bits |= kStopBreak; }
void exec_return(Engine& e) { e.exec.stop.bits |= kStopReturn; }

// ---- case (11) ----
// Layout: case item (param: number of values), selector, the values (each value's first
// item skips to its block), the default block, one block per case_on.

// `values` is the case item's parameter, read before the selector ran.
template <class Match>
void run_case(Engine& e, int32_t values, Match match) {
  for (int32_t k = 0; k < values; ++k) {
    int32_t value_at = e.exec.pc;
    if (match()) {
      int32_t block = value_at + e.exec.items[value_at].skip;
      e.exec.pc = block;
      run_command(e);
      e.exec.pc = block + e.exec.items[block].skip;
      return;
    }
  }
  int32_t block = e.exec.pc;  // the default block follows the last value
  run_command(e);
  e.exec.pc = block + e.exec.items[block].skip;
}

void exec_case_number(Engine& e) {
  int32_t values = own_item(e).param;
  double selector = run_number(e);
  run_case(e, values, [&] {
    double v = run_number(e);
    return !(v < selector || v > selector);  // NaN on either side counts as a match
  });
}

void exec_case_logic(Engine& e) {
  int32_t values = own_item(e).param;
  bool selector = run_logic(e);
  run_case(e, values, [&] { return run_logic(e) == selector; });
}

void exec_case_text(Engine& e) {
  int32_t values = own_item(e).param;
  Text selector;
  run_text(e, selector);
  run_case(e, values, [&] {
    Text v;
    run_text(e, v);
    return v.equal(selector);
  });
}

// Media values match when they are the same data object.
template <class V, void (*Run)(Engine&, V&)>
void exec_case_object(Engine& e) {
  int32_t values = own_item(e).param;
  V selector;
  Run(e, selector);
  run_case(e, values, [&] {
    V v;
    Run(e, v);
    return v.same_object(selector);
  });
}

struct CaseCategory {
  Category category;
  CommandRoutine routine;
};

// The categories a selector may have, in the order they are tried (Music and Sound join
// here with their types, after Sprite and after Background).
const CaseCategory kCaseCategories[] = {
    {Category::number, exec_case_number},
    {Category::logic, exec_case_logic},
    {Category::picture, exec_case_object<Picture, run_picture>},
    {Category::map, exec_case_object<Map, run_map>},
    {Category::sprite, exec_case_object<Sprite, run_sprite>},
    {Category::background, exec_case_object<Background, run_background>},
    {Category::music, exec_case_object<Music, run_music>},
    {Category::sound, exec_case_object<Sound, run_sound>},
    {Category::text, exec_case_text},
};

bool compile_case(Engine& e, int32_t element, const Rule&) {
  const ElementArray& p = e.program.program;
  int32_t at = emit(e, exec_nothing, 0);
  int32_t end = element + p.rec[size_t(element)].size;
  auto children = [&](int32_t of, int32_t id, auto&& f) {
    int32_t stop = of + p.rec[size_t(of)].size;
    for (int32_t k = of + 1; k < stop; k += p.rec[size_t(k)].size) {
      const Element& el = p.el[size_t(k)];
      if (el.id == id && (el.flags & kHasChildren) && !element_absent(el)) f(k);
    }
  };
  // The selector: the first case_expr whose first child compiles in some category.
  const CaseCategory* cat = nullptr;
  for (int32_t k = element + 1; k < end && !cat; k += p.rec[size_t(k)].size) {
    const Element& el = p.el[size_t(k)];
    if (el.id != 12 || !(el.flags & kHasChildren) || element_absent(el)) continue;
    for (const CaseCategory& c : kCaseCategories)
      if (compile(e, c.category, k + 1)) {
        cat = &c;
        break;
      }
  }
  if (!cat) return false;
  item_at(e, at).fn = routine_index(cat->routine);

  struct Value {
    int32_t first;
    int32_t on;  // the case_on it belongs to
  };
  std::vector<Value> values;
  children(element, 13, [&](int32_t on) {
    children(on, 14, [&](int32_t equ) {
      int32_t first = emission_count(e);
      if (compile(e, cat->category, equ + 1)) {
        item_at(e, at).param += 1;
        values.push_back({first, on});
      }
    });
  });
  std::vector<int32_t> blocks;
  int32_t default_block = emission_count(e);
  sub_block_compile(e, element, 20015);
  blocks.push_back(default_block);
  children(element, 13, [&](int32_t on) {
    int32_t first = emission_count(e);
    block_compile(e, on);  // its case_equ children compile to nothing as statements
    blocks.push_back(first);
    for (Value& v : values)
      if (v.on == on) item_at(e, v.first).skip = first - v.first;
  });
  int32_t finish = emission_count(e);
  for (int32_t b : blocks) item_at(e, b).skip = finish - b;
  return true;
}

const Rule kControlRules[] = {
    {.id = 2, .form = Form::custom, .custom = compile_if},
    {.id = 6, .form = Form::custom, .custom = compile_while},
    {.id = 9, .form = Form::none, .fn = R(exec_break)},
    {.id = 11, .form = Form::custom, .custom = compile_case},
    {.id = 73, .form = Form::none, .fn = R(exec_return)},
    {.id = 247, .form = Form::custom, .custom = compile_repeat},
};

}  // namespace

AnyRoutine if_routine() { return R(exec_if); }
AnyRoutine while_routine() { return R(exec_while); }
AnyRoutine repeat_routine() { return R(exec_repeat); }

std::span<const Rule> control_rules() {
  fix_routine_index(R(exec_single), kFnSingleStatement);
  fix_routine_index(R(exec_group), kFnGroup);
  return kControlRules;
}

}  // namespace velmo

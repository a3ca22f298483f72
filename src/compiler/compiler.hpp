// The compiler: the element tree of PROGRAM into one flat array of executable items,
// in prefix order (an element's own item, then its operands' items).
//
// Elements compile through rule tables, one per family of elements: each rule names an
// element id, the form in which it compiles (a constant, a unary function, an operator
// over an operand list, a function with named parameters, ...) and its routines. The
// category compilers (Command, Number, Logic, Text, ...) look the element's id up in the
// rules of their category. To find the code of an element id, look for the id in the
// rule tables (src/*/..._rules or the tables named in compile_tables.cpp).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "compiler/number_loop.hpp"
#include "exec/item.hpp"
#include "values/memory.hpp"

namespace velmo {

struct Engine;

enum class Category : uint8_t { command, number, logic, text, picture, map, background, sprite, sound, music };
constexpr int kCategoryCount = 10;

// The pending push counts, one per typed list and one for the list-state table.
enum Pending : int {
  kPendNumber, kPendLogic, kPendPicture, kPendMap, kPendBackground,
  kPendSprite, kPendSound, kPendMusic, kPendText, kPendListState, kPendCount
};

// The item array lives in the engine's memory like every other value.
using ItemArray = std::vector<ExecItem, MemoryAllocator<ExecItem>>;

struct CompilerState {
  ItemArray items;
  int32_t pending[kPendCount] = {};
  int32_t main_start = 0;
  std::vector<NumberLoop> number_loops;  // by the data of their while items
};

// ---- emission ----

int32_t emit(Engine& e, AnyRoutine fn, int32_t param = 0, int32_t data = -1);
template <class F>
int32_t emit(Engine& e, F fn, int32_t param = 0, int32_t data = -1) {
  return emit(e, reinterpret_cast<AnyRoutine>(fn), param, data);
}
int32_t emit_number_constant(Engine& e, double value);
void rewind(Engine& e, int32_t index);
int32_t emission_count(const Engine& e);
ExecItem& item_at(Engine& e, int32_t index);

// ---- category compilers ----
// Each returns true after emitting the element's items, or false after emitting nothing
// (an index outside PROGRAM, a switched-off element, an id the category does not know,
// a missing required operand).

bool compile(Engine& e, Category c, int32_t element);

// ---- operand helpers ----

// Emits `fn`; succeeds when the element's first child compiles as `c`, else rewinds.
bool emit_with_operand(Engine& e, int32_t element, Category c, AnyRoutine fn, int32_t param = 0, int32_t data = -1);

// The first child of the first child whose id + 20000 is `key`, that has children and
// whose first child compiles as `c`; else the category's default (a Number constant
// `number_default`; Logic true when `number_default` is non-zero; the board map; the
// empty Picture, Background, Sound or Text).
void parameter_operand(Engine& e, int32_t element, int32_t key, Category c, double number_default = 0);

// Compiles the element's children as one block of statements; returns true.
bool block_compile(Engine& e, int32_t element);

// The block of the child whose id + 20000 is `key` (a do-nothing item without one);
// the first item's skip becomes the number of items emitted.
void sub_block_compile(Engine& e, int32_t element, int32_t key);

// The children of a PROGRAM element, with groups (id 1) replaced by their children.
void operand_children(const Engine& e, int32_t element, std::vector<int32_t>& out);

// ---- rules ----

enum class Form : uint8_t {
  constant,       // a Number constant: `value`
  none,           // no operands: the item alone
  unary,          // one operand of category `operand` (the first child)
  operator_list,  // an operand list of category `operand`; `fn1` for a single operand
  params,         // named parameters in order, each with its default
  optional,       // one optional operand; `fn1` runs without it
  custom,         // compiled by `custom`
};

struct RuleParam {
  int32_t id = 0;  // sub-element id (key 20000 + id)
  Category category = Category::number;
  double def = 0;
};

struct Rule;
using CustomCompile = bool (*)(Engine& e, int32_t element, const Rule& rule);

struct Rule {
  int32_t id = 0;
  Form form = Form::none;
  AnyRoutine fn = nullptr;
  AnyRoutine fn1 = nullptr;
  Category operand = Category::number;
  double value = 0;
  RuleParam params[5] = {};
  int32_t param_count = 0;
  CustomCompile custom = nullptr;
  int32_t extra = 0;  // free for the rule's own use (parameter of the emitted item)
  // A custom rule that reads named parameters lists them here, in the order it reads
  // them. The compiler does not look at it: the builder's checks and the element table
  // do (src/authoring/element_signatures.cpp), so they cannot drift from the compiler.
  std::span<const RuleParam> parts = {};
};

template <class F>
AnyRoutine R(F f) {
  return reinterpret_cast<AnyRoutine>(f);
}

// A family's rules for one category.
struct RuleSet {
  Category category;
  std::span<const Rule> rules;
};

// Installs every family's rules (compile_tables.cpp lists the families).
void install_rules();
const Rule* find_rule(Category c, int32_t id);

// ---- the whole program ----

// Compiles every function body and the call of the main function, then fixes the
// call items up. Leaves the finished array in e.compiler.items and e.exec.items.
void compile_all(Engine& e);

// Routines that the fix-up treats as calls (their parameter is a PROGRAM index).
bool is_call_routine(uint32_t fn);
void register_call_routine(AnyRoutine fn);

}  // namespace velmo

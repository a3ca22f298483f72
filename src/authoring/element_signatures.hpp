// What each standard element takes: its operands and named sub-elements, per value
// kind it compiles as. Read from the compiler's rule tables (and, for the elements the
// compiler builds by hand, from a small table beside them), so that the builder's checks,
// the element table (docs/elements.json) and the engine always agree.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// A value kind an operand or a part holds. `block` is a list of statements, `any` an
// expression of any kind (a `case` selector), `same` one of the kind the enclosing
// element chose (a `case_equ` value: the selector's kind).
enum class ValueKind : uint8_t {
  statement, number, logic, text, picture, background, map, sprite, sound, music, block, any, same
};
constexpr int kValueKindCount = 13;
const char* value_kind_name(ValueKind k);            // "statement", "number", ...
const char* value_kind_noun(ValueKind k);            // "a statement", "a Number", ...

// How an element's own children are read.
enum class Shape : uint8_t {
  fixed,       // the operands below, as its first children; named parts anywhere among them
  list,        // any number of operands of `list_kind` (at least one)
  variable,    // a variable (or property) read: no children; written: one operand
  call,        // a function call: its children name the callee's parameters
  literal,     // a number literal: its children are the literal characters
  text,        // a text constant: the caption is the text
};

struct SignaturePart;

struct SignatureOperand {
  ValueKind kind = ValueKind::number;
  bool optional = false;
  std::optional<double> def;  // the value a missing operand takes (logic: 0 or 1)
};

struct SignaturePart {
  int32_t id = 0;  // the sub-element's id (found by key 20000 + id)
  ValueKind kind = ValueKind::number;
  bool optional = true;
  bool many = false;            // may stand more than once (`case_on`, `case_equ`)
  std::optional<double> def;    // what a missing part gives (numbers and logic values)
  std::vector<SignaturePart> parts;  // its own named parts (`case_on` has `case_equ`)
};

struct Signature {
  ValueKind as = ValueKind::statement;  // what the element compiles as in this form
  Shape shape = Shape::fixed;
  std::vector<SignatureOperand> operands;
  ValueKind list_kind = ValueKind::number;  // Shape::list
  std::vector<SignaturePart> parts;
};

// The kind a variable type (43 real, 51 text, ...) or a sprite or list property holds.
ValueKind held_kind(int32_t id);

// Every form of an element, in the order statement, number, logic, text, picture,
// background, map, sprite, sound, music; empty for an id no compiler knows (parts,
// literal characters, structure).
std::vector<Signature> element_signatures(int32_t id);

// The one form of `id` that compiles as `as`, if any.
std::optional<Signature> element_signature(int32_t id, ValueKind as);

// The element table as JSON: per element its id, name, family, kinds, description (from
// the reference text `elements_md`, may be empty) and its forms with operands and parts.
std::string element_table_json(const std::string& elements_md);

// The ids of custom compile rules that neither list their parts nor have a description
// in the hand table (empty when every element is described).
std::vector<int32_t> undescribed_custom_rules();

}  // namespace velmo

// The generic text functions: text constants, concatenation, parts of a text, case
// conversion and the texts made from Numbers.
//
// A text routine assigns its result into the slot it is given (releasing what the slot
// held); the caller supplies that slot.
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;
class Text;

// The rules of the generic text functions (category Text).
std::span<const Rule> text_function_rules();

namespace expr {

// The Text list entry of the item's parameter (a text constant's entry).
void text_const(Engine& e, Text& out);

void text_add(Engine& e, Text& out);   // operand list, concatenated in order
void text_add1(Engine& e, Text& out);  // a single operand, delivered as it is

void text_format(Engine& e, Text& out);
void text_left(Engine& e, Text& out);  // count, Text
void text_from(Engine& e, Text& out);  // position, Text
void text_mid(Engine& e, Text& out);   // position, count, Text
void text_line(Engine& e, Text& out);  // line number, Text
void text_lower(Engine& e, Text& out);
void text_upper(Engine& e, Text& out);
void char_text(Engine& e, Text& out);
void text_2digits(Engine& e, Text& out);
void text_hex(Engine& e, Text& out);
void text_crlf(Engine& e, Text& out);
void text_empty(Engine& e, Text& out);

}  // namespace expr
}  // namespace velmo

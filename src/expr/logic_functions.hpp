// The generic logic functions: true and false, comparisons of Numbers and of Texts
// over operand lists, and the operators and, or, xor, not.
//
// Routines that stop early leave the remaining operands unevaluated: they move the
// exec pointer by the skip of the next operand's first item, which the compiler set to
// reach the end of the operand list.
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;

// The rules of the generic logic functions (category Logic).
std::span<const Rule> logic_function_rules();

namespace expr {

bool logic_true(Engine& e);
bool logic_false(Engine& e);

// Number comparisons over an operand list, and their one-operand forms (against 0).
bool num_equal(Engine& e);
bool num_equal1(Engine& e);
bool num_unequal(Engine& e);
bool num_unequal1(Engine& e);
bool num_ge(Engine& e);
bool num_ge1(Engine& e);
bool num_le(Engine& e);
bool num_le1(Engine& e);
bool num_gt(Engine& e);
bool num_gt1(Engine& e);
bool num_lt(Engine& e);
bool num_lt1(Engine& e);

bool logic_and(Engine& e);
bool logic_or(Engine& e);
bool logic_xor(Engine& e);
bool logic_not(Engine& e);

// Text comparisons over an operand list, and their one-operand forms.
bool text_equal(Engine& e);
bool text_equal1(Engine& e);    // the operand is empty
bool text_greater(Engine& e);
bool text_greater1(Engine& e);  // the operand is not empty

}  // namespace expr
}  // namespace velmo

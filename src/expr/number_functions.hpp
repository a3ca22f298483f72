// The generic number functions: constants, arithmetic operators over operand lists,
// mathematical functions, bit operations, the random generator and the functions
// that read a Number from Text operands.
//
// Every routine reads its own item first, then runs its operands in item order. Over
// Number operands nothing allocates; only Text operands may.
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;

// The rules of the generic number functions (category Number).
std::span<const Rule> number_function_rules();

// Fills the 172 entries of the factorial table: entry 0 is 0, entry 1 is 1, entry k
// is k times entry k-1 (entry 171 overflows to +infinity).
void build_factorial_table(double* table172);

namespace expr {

// Operators over an operand list (parameter: operands - 1), left to right.
double add(Engine& e);
double subtract(Engine& e);
double negate(Engine& e);      // `-` with one operand
double multiply(Engine& e);
double divide(Engine& e);
double reciprocal(Engine& e);  // `/` with one operand
double modulo(Engine& e);
double power(Engine& e);
double bit_and(Engine& e);
double bit_or(Engine& e);
double bit_xor(Engine& e);

// Unary functions.
double sine(Engine& e);
double cosine(Engine& e);
double tangent(Engine& e);
double cotangent(Engine& e);
double arc_sine(Engine& e);
double arc_cosine(Engine& e);
double arc_tangent(Engine& e);
double arc_cotangent(Engine& e);
double int_part(Engine& e);
double frac_part(Engine& e);
double absolute(Engine& e);
double square_root(Engine& e);
double factorial(Engine& e);
double deg_to_rad(Engine& e);
double rad_to_deg(Engine& e);
double log_10(Engine& e);
double log_e(Engine& e);
double exponential(Engine& e);
double square(Engine& e);
double increment(Engine& e);
double decrement(Engine& e);
double bit_not(Engine& e);
double bit_rol(Engine& e);
double bit_ror(Engine& e);

// Random: with the operand (evaluated first) the scaled value, else the plain one.
double random_scaled(Engine& e);
double random_plain(Engine& e);

// Queries.
double code_page(Engine& e);

// Text operands.
double text_len(Engine& e);
double text_to_num(Engine& e);
double text_find(Engine& e);  // the text to look for, then the text to search
double char_code(Engine& e);
double text_lines(Engine& e);

// The value of factorial for n already rounded (NaN stays NaN).
double factorial_of(const double* table172, double n);

}  // namespace expr
}  // namespace velmo

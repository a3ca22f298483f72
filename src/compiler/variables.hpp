// Variables, list elements, list properties, function calls, and the elements that
// connect a program to its process (command line, program file, exit code).
#pragma once
#include <string>
#include <vector>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;

// Rule sets of this family, one per category.
std::vector<RuleSet> variable_rule_sets();

// How a compiled variable reference reaches its value: form 0 global, 1 global list
// element, 2 local, 3 local list element, with the parameter and data of its items.
struct VariableAddress {
  int form = 0;
  int32_t param = 0, data = -1;
};
// The address of the variable (of type `var_id`: 43, 44, ...) that `element` refers to,
// with the pending push counts applied; false when the reference does not hold.
bool variable_address(Engine& e, int32_t element, int32_t var_id, VariableAddress& out);
// At run time: the index in a typed list of `length` entries that an address denotes.
// With `step` a list element moves its list on (reads); without, the list stays.
int32_t addressed_index(Engine& e, int form, int32_t param, int32_t data, int32_t length, bool step);
// Moves the list of a list-element address on (after a write).
void step_address(Engine& e, int form, int32_t data);

// The call of the main function (LOCAL element 0) without a call site.
bool compile_main_call(Engine& e);

// A call's push of a Number operand that is an arithmetic operator over two leaves
// (constants or simple Number variables) carries the operator in its data, so that the
// call evaluates it in place; other pushes keep data -1.
enum PushedOperator : int32_t { kPushedAdd = 1, kPushedSub = 2, kPushedMul = 3, kPushedDiv = 4 };

// An `if` over a comparison of two leaves whose then block is one statement and whose
// else block one statement or nothing carries the comparison in its data, so that a call
// whose body is that `if` alone tests it in place; other ifs keep data -1. The codes
// compare as the comparison operators do (b follows a).
enum TestedComparison : int32_t { kTestedEq = 1, kTestedNe, kTestedGe, kTestedLe, kTestedGt, kTestedLt };
// By routine index: 1 for the routines of such ifs (other items' data means other things).
extern uint8_t g_tested_if[kMaxRoutines];
inline bool tested_comparison(int32_t code, double a, double b) {
  switch (code) {
    case kTestedEq: return !(b < a) && !(b > a);
    case kTestedNe: return b < a || b > a;
    case kTestedGe: return b <= a;
    case kTestedLe: return !(b < a);
    case kTestedGt: return b < a;
    default: return !(b <= a);
  }
}

// Number calls whose pushed operands are all leaves or such operators take a routine
// that makes the pushes in place, and, when the body is such an `if` alone, one made for
// its comparison that tests it (run after the operator and if fusions).
void fuse_number_calls(ItemArray& items);

// The Number operands that arithmetic most often has besides leaves: calls of Number
// functions (f(n - 1) + f(n - 2)) and list elements, run with a direct call (see
// DirectCalls). By routine index, the slot of each; 0 for other routines.
extern uint8_t g_number_operand_slot[kMaxRoutines];
double run_number_operand(Engine& e, uint8_t slot);

// The routine that assigns a simple Number variable (global or local) from its operand.
AnyRoutine number_write_routine(bool local);

// Word n of a command line, split as the language does (quotes group, "" keeps one).
std::string command_line_word(const std::string& line, int32_t n);

}  // namespace velmo

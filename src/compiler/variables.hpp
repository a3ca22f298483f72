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

// The call of the main function (LOCAL element 0) without a call site.
bool compile_main_call(Engine& e);

// The routine that assigns a simple Number variable (global or local) from its operand.
AnyRoutine number_write_routine(bool local);

// Word n of a command line, split as the language does (quotes group, "" keeps one).
std::string command_line_word(const std::string& line, int32_t n);

}  // namespace velmo

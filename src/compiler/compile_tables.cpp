// The families of elements and their rule tables. To find what an element id compiles
// to, find the id in one of these tables.
#include "compiler/compiler.hpp"
#include "compiler/variables.hpp"
#include "exec/control.hpp"

namespace velmo {

void install_rule_set(const RuleSet& s);

void install_rules() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  install_rule_set({Category::command, control_rules()});  // exec/control.cpp
  for (const RuleSet& s : variable_rule_sets()) install_rule_set(s);  // compiler/variables.cpp
}

}  // namespace velmo

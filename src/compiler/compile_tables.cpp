// The families of elements and their rule tables. To find what an element id compiles
// to, find the id in one of these tables.
#include "comm/net.hpp"
#include "compiler/compiler.hpp"
#include "console/console.hpp"
#include "controls/controls_rules.hpp"
#include "compiler/variables.hpp"
#include "exec/control.hpp"
#include "expr/logic_functions.hpp"
#include "graphics/board_rules.hpp"
#include "graphics/drawing_rules.hpp"
#include "graphics/transform_rules.hpp"
#include "graphics/frame_rules.hpp"
#include "input/input_rules.hpp"
#include "expr/number_functions.hpp"
#include "expr/text_functions.hpp"
#include "files/file_rules.hpp"
#include "sound/music_rules.hpp"
#include "sound/sound_rules.hpp"

namespace velmo {

// Declared here because compiler.hpp does not offer it; the definition is in compiler.cpp.
void install_rule_set(const RuleSet& s);

// Fills the lookup tables that find_rule reads. compile_all calls this on every compilation, but
// only the first call does any work: a second pass would append every rule to the rule list again.
void install_rules() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The RuleSet itself may be a temporary, but the rules it spans may not: their addresses stay in
  // the rule list after this call.
  install_rule_set({Category::command, control_rules()});  // exec/control.cpp
  // A family with rules in several categories returns a list of sets, one category to each. If two
  // sets of one category share an id, the one installed later wins, so the order of these lines
  // matters where ids overlap.
  for (const RuleSet& s : variable_rule_sets()) install_rule_set(s);  // compiler/variables.cpp
  install_rule_set({Category::number, number_function_rules()});      // expr/number_functions.cpp
  install_rule_set({Category::logic, logic_function_rules()});        // expr/logic_functions.cpp
  install_rule_set({Category::text, text_function_rules()});          // expr/text_functions.cpp
  for (const RuleSet& s : console_rules()) install_rule_set(s);       // console/console.cpp
  for (const RuleSet& s : frame_rules()) install_rule_set(s);         // graphics/frame_rules.cpp
  for (const RuleSet& s : board_rules()) install_rule_set(s);         // graphics/board_rules.cpp
  for (const RuleSet& s : sprite_rules()) install_rule_set(s);        // graphics/sprite_rules.cpp
  for (const RuleSet& s : file_rules()) install_rule_set(s);          // files/file_rules.cpp
  for (const RuleSet& s : time_rules()) install_rule_set(s);          // files/time_rules.cpp
  for (const RuleSet& s : folder_rules()) install_rule_set(s);        // files/folder_rules.cpp
  for (const RuleSet& s : controls_rules()) install_rule_set(s);      // controls/controls_rules.cpp
  for (const RuleSet& s : input_rules()) install_rule_set(s);         // input/input_rules.cpp
  for (const RuleSet& s : drawing_rules()) install_rule_set(s);       // graphics/drawing_rules.cpp
  for (const RuleSet& s : transform_rules()) install_rule_set(s);     // graphics/transform_rules.cpp
  for (const RuleSet& s : net_rules()) install_rule_set(s);           // comm/net_rules.cpp
  for (const RuleSet& s : music_rules()) install_rule_set(s);         // sound/music_rules.cpp
  for (const RuleSet& s : sound_rules()) install_rule_set(s);         // sound/sound_rules.cpp
}

}  // namespace velmo

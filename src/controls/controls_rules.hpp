/*
 * Gives access to the rule tables of windows, controls and dialogs.
 */
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

std::span<const RuleSet> controls_rules();

}  // namespace velmo

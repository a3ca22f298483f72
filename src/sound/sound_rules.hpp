// The rule tables of the Sound family (sound/sound_rules.cpp).
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

std::span<const RuleSet> sound_rules();

}  // namespace velmo

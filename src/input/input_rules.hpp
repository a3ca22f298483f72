#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

// Keyboard (key_test 124, key_vkey 125, char_get 126, key_wait 347, char_wait 348,
// key_flush 639, the toggles 354-357, the vk constants 134-233 and 349-353), mouse
// (235-238, 358-362, mouse_pointer 404) and joysticks (585-591).
std::span<const RuleSet> input_rules();

}  // namespace velmo

#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

// Background transformations: background_mirror_x (689), background_mirror_y (690),
// background_resize (692), background_brightness (722), background_rotate (725).
std::span<const RuleSet> transform_rules();

}  // namespace velmo

#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

// Pictures, backgrounds, maps and the board: the media defaults, picture_empty (249),
// picture_from_layer (396), picture_from_map (554), background_from_layer (395),
// background_from_map (730), background_from_picture (731), background_width and
// _height (687, 688), map_new (746), map_copy (563), map_width and _height (549, 550),
// map_field1..3 (555-557), map_flag1..5 (558-562), background_disp (387),
// screen_snapshot (133), the characters' square pictures (76, 80, 385, 386), fields
// (260-265) and flags (266-275), and the identity tests equ_pic (240), map_equal (643),
// background_equal (644), sprite_equal (645).
std::span<const RuleSet> board_rules();

// Sprite properties (250-254, 636, 637), character commands (58-61, 68-72, 74, 77-79,
// 81-83), sprites_shift_x and _y (570, 571) and the sprite clip (572-575).
std::span<const RuleSet> sprite_rules();

}  // namespace velmo

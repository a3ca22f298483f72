#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

// Painting commands draw_point (305), draw_line (308), draw_box (313), draw_fill_box
// (318), draw_flood (323), draw_circle (326), draw_disc (330), draw_sphere (341),
// draw_triangle (334) and textout (367); the colour functions color (301), color_shade
// (345), color_rgb (417) and color_at (421); font_name (744) and font_list (745).
std::span<const RuleSet> drawing_rules();

}  // namespace velmo

#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

// music_play (410), music_loop (411), music_stop (412), music_pause (413), music_test
// (414), music_position (415), music_length (416), file_music (480), music_equal (647),
// the empty music as a default operand, and the CD elements cd_play (427) to
// cd_track_position (436) and cd_eject (529).
std::span<const RuleSet> music_rules();

}  // namespace velmo

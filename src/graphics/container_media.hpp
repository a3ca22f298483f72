// The images, sprites, sounds and music built over the program container. They live as long
// as the program: besides the container mark, the engine holds one reference to each here,
// so that an object whose variables have all moved on stays reachable rather than lost.
#pragma once
#include <vector>

#include "graphics/image_types.hpp"
#include "graphics/sprite_type.hpp"
#include "sound/sound_type.hpp"
#include "sound/music_type.hpp"

namespace velmo {

struct ContainerMedia {
  std::vector<Picture> pictures;
  std::vector<Background> backgrounds;
  std::vector<Sprite> sprites;
  std::vector<Sound> sounds;
  std::vector<Music> music;
};

}  // namespace velmo

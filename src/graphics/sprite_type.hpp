// The Sprite value (the images and motion parameters of a figure) and the sprite record
// (one figure's run-time state), the element type of the Sprite list.
#pragma once
#include <cstdint>

#include "graphics/image_types.hpp"
#include "runtime/checked_size.hpp"
#include "values/data_object.hpp"
#include "values/typed_list.hpp"

namespace velmo {

struct SpriteObject {
  int32_t refs;
  int32_t phases;      // p, at least 1
  int32_t directions;  // d, at least 1; direction k faces k * 2 pi / d
  int32_t still;       // s, 1 .. p: phases 0 .. s - 1 stand, s .. p - 1 walk
  int32_t phase_time;  // ms per phase and per movement step
  int32_t level;       // depth; negative levels lie under the board's pictures
  double steps_per_square;
  Background* images;  // p * d; image of phase f in direction k at k * p + f
};

inline constexpr int32_t kMaxSpritePhases = 2048;
inline constexpr int32_t kMaxSpriteDirections = 1024;

// What outside data (a sprite file or a container record) may ask for in one sprite: all
// its images together hold at most the pixels of the largest single image, and there are
// at most kBudgetFrames images (runtime/checked_size.hpp).
inline bool sprite_within_budget(int64_t phases, int64_t directions, int64_t width, int64_t height) {
  return sprite_pixels(phases, directions, width, height) >= 0;
}

struct SpriteTraits {
  using Object = SpriteObject;
  // The default Sprite: one phase, one direction, 55 ms, level 1000, 8 steps per square,
  // the empty background as its image.
  static Object* empty() noexcept;
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

using Sprite = Ref<SpriteTraits>;

// A fresh sprite of p phases and d directions (each raised to 1, limited to 2048 and
// 1024), still phases 1, the default timing, every image the empty background.
Sprite new_sprite(int32_t phases, int32_t directions);
// The same without the limits (each raised to 1), count 1: for the loader, whose records
// are bounded by the container's bytes.
SpriteObject* new_sprite_object(int32_t phases, int32_t directions);

// The still phase count as used: below 1 counts as 1, above p as p.
inline int32_t still_phases(const SpriteObject& s) {
  return s.still < 1 ? 1 : s.still > s.phases ? s.phases : s.still;
}
// Ticks per phase: (phase time + 22) / 55.
inline int32_t ticks_per_phase(const SpriteObject& s) { return int32_t((int64_t(s.phase_time) + 22) / 55); }
inline const Background& sprite_image(const SpriteObject& s, int32_t phase, int32_t direction) {
  return s.images[int64_t(direction) * s.phases + phase];
}

struct SpriteRecord {
  Sprite sprite;
  bool visible = false;
  bool moving = false;
  bool queued = false;
  bool animating = false;
  int32_t x_pixel = 0, y_pixel = 0;  // board pixel of the image's lower-left corner
  int32_t countdown = 0;
  int32_t steps_left = 0;
  int32_t phase = 0;
  int32_t direction = 0;
  double target_x = 0, target_y = 0;    // squares: where it is, or is going
  double current_x = 0, current_y = 0;  // squares: where it is shown
  double step_x = 0, step_y = 0;
  double angle = 0;
  int32_t requested = -1;  // phase to show at the next change
  bool status_shown = false;
  double status = -1;
};

using SpriteList = TypedList<SpriteRecord, kReferenceListFirstGrowth>;

}  // namespace velmo

#include <vector>

namespace velmo {

// The engine's lists of sprites (indices into the Sprite list) and the sprite clip
// rectangle in board pixels.
struct DrawEntry {
  int32_t level;
  double y;
  int32_t index;
};
struct SpriteWorld {
  std::vector<int32_t> visible, moving, animation;
  std::vector<DrawEntry> draw;  // this frame's draw list: level descending, then y ascending
  int32_t clip_left = 0, clip_bottom = 0, clip_right = 32000000, clip_top = 32000000;
};

}  // namespace velmo

// Sprite files from arbitrary bytes: reading never looks outside the bytes, refuses with
// the position restored, and a sprite that is read writes and reads back the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/sprite_file.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velmo::PaletteState& palette = velmo::engine_palette();
  velmo::MemoryBytes in{std::vector<uint8_t>(data, data + size)};
  velmo::SpriteFileResult r = velmo::read_sprite_file(in.source(), palette);
  check(in.position <= size);
  if (r.error) {
    check(in.position == 0 && r.sprite.is_empty_object());
    return 0;
  }
  velmo::MemoryBytes out;
  check(velmo::write_sprite_file(out.sink(), r.sprite));
  out.position = 0;
  velmo::SpriteFileResult again = velmo::read_sprite_file(out.source(), palette);
  check(!again.error && out.position == out.bytes.size());
  const velmo::SpriteObject& a = *r.sprite;
  const velmo::SpriteObject& b = *again.sprite;
  check(a.phases == b.phases && a.directions == b.directions && a.still == b.still && a.level == b.level);
  for (int32_t k = 0; k < a.phases * a.directions; ++k) {
    const size_t n = size_t(a.images[k]->width) * size_t(a.images[k]->height);
    check(std::memcmp(velmo::background_pixels(a.images[k]), velmo::background_pixels(b.images[k]), n) == 0);
  }
  return 0;
}

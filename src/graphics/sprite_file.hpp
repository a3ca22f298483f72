// Sprite files ("VSPR"): a sprite's head, its colour table and all its images, raw or as
// one codec stream. Programs read and write them through their files; this side works
// on any byte source and sink, so it is tested on memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/sprite_type.hpp"

namespace velmo {

struct PaletteState;

// Reads at the current position; the position can be taken and put back.
struct ByteSource {
  void* ctx = nullptr;
  size_t (*read)(void* ctx, uint8_t* out, size_t n) = nullptr;  // bytes actually read
  int64_t (*tell)(void* ctx) = nullptr;
  void (*seek)(void* ctx, int64_t position) = nullptr;
};
struct ByteSink {
  void* ctx = nullptr;
  bool (*write)(void* ctx, const uint8_t* bytes, size_t n) = nullptr;  // false: not all written
};

// Bytes in memory behind both interfaces.
struct MemoryBytes {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  ByteSource source();
  ByteSink sink();
};

inline constexpr size_t kSpriteFileHeadBytes = 40;

struct SpriteFileResult {
  Sprite sprite;       // the default Sprite when the file is refused
  bool error = false;  // the file's error flag is to be set
};

// Reads one sprite. A head that fails its checks, or data that end early, restore the
// position and give the default Sprite with the error flag.
SpriteFileResult read_sprite_file(ByteSource in, const PaletteState& palette);
// Writes one sprite: 224 palette colours and the images as one codec stream, 940 + n
// bytes. False when the sink took less.
bool write_sprite_file(ByteSink out, const Sprite& sprite);

// The palette tables with the colour lookup, built once, for readers of outside colours.
const PaletteState& engine_palette();

}  // namespace velmo

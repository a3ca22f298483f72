// PNG files, through libpng in the module velmo-png.so, opened on the first PNG read or
// written (board snapshots, pictures in source form), so that other runs never load it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmo {

// A palette of 256 colours whose first two entries are see-through by `alpha`, the rest
// opaque: the engine's palette as PNG files carry it.
struct PngPalette {
  uint8_t rgb[256][3];
  uint8_t alpha[2];
};

struct PngImage {
  int width = 0, height = 0;
  bool indexed = false;         // pixels are indices into the given palette, else RGBA
  std::vector<uint8_t> pixels;  // rows from the top
};

struct PngCodecTable {
  // Reads an image of at most max_side x max_side and max_pixels pixels: as indices when
  // the file is 8-bit paletted with exactly `palette`, else as 8-bit RGBA. Returns an
  // error text, empty on success.
  std::string (*decode)(std::span<const uint8_t> bytes, const PngPalette& palette, int max_side, int64_t max_pixels,
                        PngImage& out);
  // 8-bit paletted file of width x height indices; false when libpng fails.
  bool (*encode_indexed)(int width, int height, const uint8_t* pixels, const PngPalette& palette,
                         std::vector<uint8_t>& out);
  // 24-bit file of pixels 0xRRGGBB.
  bool (*encode_rgb)(int width, int height, const uint32_t* rgb, std::vector<uint8_t>& out);
};

// The module's table, null when it cannot be opened.
const PngCodecTable* png_codec();

}  // namespace velmo

// The text rasteriser: lines of text in one font drawn into a 1-bit mask, without
// antialiasing, so that the pixels it sets are painted in one pen colour. It needs no
// display, and the same request gives the same mask on the same machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/font_cache.hpp"

namespace velmo {

struct TextLine {
  std::string utf8;
  int64_t x = 0, y = 0;  // top-left corner of the line's cell; rows count downward
};

struct TextMask {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bits;  // w x h, top row first, 1 where ink is
};

struct TextRasteriserOps {
  // Draws the lines, each rotated about its corner by the font's escapement. False
  // (mask untouched) when nothing can be drawn.
  bool (*draw)(void* self, const FontSpec& font, const std::vector<TextLine>& lines, TextMask& mask);
  // The installed font families, sorted.
  std::vector<std::string> (*families)(void* self);
  // One line, its cell's top-left corner at (0, 0), turned about it by the font's
  // escapement: its ink, which `draw` would set for that line shifted to its place.
  // False when nothing can be drawn. Null: text output draws through `draw`.
  bool (*draw_line)(void* self, const FontSpec& font, const std::string& utf8, LineInk& ink) = nullptr;
};

struct TextRasteriser {
  const TextRasteriserOps* ops = nullptr;
  void* self = nullptr;
};

// The rasteriser text output uses: the pango one unless another was set.
TextRasteriser text_rasteriser();
// The pango and cairo rasteriser, its module opened on first use (one that draws nothing
// when the module cannot be opened).
TextRasteriser pango_text_rasteriser();
// Puts another rasteriser in place (tests); null returns to the pango one.
void set_text_rasteriser(const TextRasteriser* r);

}  // namespace velmo

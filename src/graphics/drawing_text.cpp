// textout: lines placed by the engine's rules, drawn by the platform's text rasteriser
// into a board-sized mask, and painted into the layer in one colour.
#include <cmath>

#include "graphics/drawing.hpp"
#include "graphics/font_cache.hpp"
#include "graphics/frame_loop.hpp"
#include "platform/text/text_rasteriser.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"

namespace velmo {

// Draws lines of text in one colour onto the current layer. textout gets the first position and
// the line step from text_placement, borrows a font slot from the cache, has the platform
// rasteriser fill a mask the size of the board, and copies the set pixels. Mask rows count from
// the top and canvas rows from the bottom, hence the subtractions from the board height.
TextPlacement text_placement(const TextoutRequest& r, int32_t board_h) {
  TextPlacement p;
  const int64_t h = r.height;
  p.step = r.height;
  p.row = board_h - r.y - int64_t(std::trunc(double(h) * std::cos(r.angle)));
  p.column = r.x - int64_t(std::trunc(double(h) * std::sin(r.angle)));
  // The plain 16-pixel faces have line steps of their own.
  if (h == 16 && r.angle == 0 && !r.italic && !r.underline && !r.strikeout && !r.serif && r.width_factor == 1) {
    if (r.bold && r.courier) {
      p.step = 15;
      p.row = board_h - r.y - 16 + 1;
    } else if (r.courier) {
      p.step = 10;
      p.row = board_h - r.y - 16 + 6;
    } else if (!r.bold) {
      p.step = 13;
      p.row = board_h - r.y - 16 + 3;
    }
  }
  return p;
}

bool textout(Engine& e, const TextoutRequest& r) {
  Canvas c = layer_canvas(e);
  if (!c.pixels) return false;
  const TextPlacement place = text_placement(r, c.h);
  FontRequest fr;
  fr.bold = r.bold;
  fr.italic = r.italic;
  fr.underline = r.underline;
  fr.strikeout = r.strikeout;
  fr.serif = r.serif;
  fr.fixed = r.courier;
  fr.height = r.height;
  fr.width_factor = r.width_factor;
  fr.angle = r.angle;
  const LanguageSettings& lang = e.rt.language;
  const int slot = font_lookup(e.fonts, fr, font_charset(lang.current_charset, lang.system_charset));
  std::vector<TextLine> lines;
  int64_t row = place.row;
  for (const std::string& bytes : r.lines) {
    lines.push_back({bytes_to_utf8(bytes), place.column, row});
    row += place.step;
  }
  TextMask mask;
  mask.w = c.w;
  mask.h = c.h;
  const TextRasteriser tr = text_rasteriser();
  const bool drawn = tr.ops->draw(tr.self, e.fonts.entries[slot].desc, lines, mask);
  // Released before the failure test, so that both outcomes give the slot back.
  font_release(e.fonts, slot);
  // The copy loop reads w * h mask bytes, so a mask of another size must stop here.
  if (!drawn || mask.bits.size() != size_t(c.w) * size_t(c.h)) return false;
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* bits = mask.bits.data() + size_t(y) * size_t(c.w);
    uint8_t* out = c.pixels + size_t(c.h - 1 - y) * size_t(c.w);
    for (int32_t x = 0; x < c.w; ++x)
      if (bits[x]) out[x] = r.colour;
  }
  // The whole board is marked because the extent of the text is not worked out here.
  if (c.frame) mark_all_dirty(*c.frame);
  return true;
}

}  // namespace velmo

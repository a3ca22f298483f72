// textout: lines placed by the engine's rules, drawn by the platform's text rasteriser
// into a board-sized mask, and painted into the layer in one colour.
#include <algorithm>
#include <cmath>
#include <deque>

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

namespace {

// The lines through the font's inks: each line's ink drawn once by the rasteriser, then
// copied. False, with nothing painted, when a line cannot be drawn this way.
bool draw_cached_lines(FontEntry& font, const TextRasteriser& tr, const TextoutRequest& r, const TextPlacement& place,
                       Canvas& c) {
  std::vector<const LineInk*> inks;
  inks.reserve(r.lines.size());
  std::deque<LineInk> uncached;  // lines drawn while the font's inks are full
  bool full = false;
  for (const std::string& bytes : r.lines) {
    std::string utf8 = bytes_to_utf8(bytes);
    auto it = font.inks.lines.find(utf8);
    if (it != font.inks.lines.end()) {
      inks.push_back(&it->second);
      continue;
    }
    LineInk ink;
    if (!tr.ops->draw_line(tr.self, font.desc, utf8, ink)) return false;
    if (full || font.inks.lines.size() >= kLineInksMaxLines || font.inks.bytes + ink.bits.size() > kLineInksMaxBytes) {
      full = true;
      uncached.push_back(std::move(ink));
      inks.push_back(&uncached.back());
      continue;
    }
    font.inks.bytes += ink.bits.size() + utf8.size();
    inks.push_back(&font.inks.lines.emplace(std::move(utf8), std::move(ink)).first->second);
  }
  int64_t row = place.row;
  constexpr int64_t kFar = int64_t(1) << 40;  // no line this far away reaches the board
  for (const LineInk* ink : inks) {
    // Rows top-down from the line's cell; the layer's rows count upward.
    const int64_t x0 = place.column + ink->x, y0 = row + ink->y;
    row += place.step;
    if (x0 < -kFar || x0 > kFar || y0 < -kFar || y0 > kFar) continue;
    const int64_t cx0 = std::max<int64_t>(x0, 0), cx1 = std::min<int64_t>(x0 + ink->w, c.w);
    const int64_t cy0 = std::max<int64_t>(y0, 0), cy1 = std::min<int64_t>(y0 + ink->h, c.h);
    for (int64_t y = cy0; y < cy1; ++y) {
      const uint8_t* bits = ink->bits.data() + size_t(y - y0) * size_t(ink->w) + size_t(cx0 - x0);
      uint8_t* out = c.pixels + size_t(c.h - 1 - y) * size_t(c.w);
      for (int64_t x = cx0; x < cx1; ++x, ++bits)
        if (*bits) out[x] = r.colour;
    }
  }
  if (full) font.inks.clear();  // the next texts fill them anew
  return true;
}

}  // namespace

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
  const TextRasteriser tr = text_rasteriser();
  // Lines one by one through the font's inks; else (a rasteriser without that, a line too
  // large for it) all at once into a mask of the board's size.
  if (tr.ops->draw_line && draw_cached_lines(e.fonts.entries[slot], tr, r, place, c)) {
    font_release(e.fonts, slot);
    if (c.frame) mark_all_dirty(*c.frame);
    return true;
  }
  std::vector<TextLine> lines;
  int64_t row = place.row;
  for (const std::string& bytes : r.lines) {
    lines.push_back({bytes_to_utf8(bytes), place.column, row});
    row += place.step;
  }
  TextMask mask;
  mask.w = c.w;
  mask.h = c.h;
  const bool drawn = tr.ops->draw(tr.self, e.fonts.entries[slot].desc, lines, mask);
  font_release(e.fonts, slot);
  if (!drawn || mask.bits.size() != size_t(c.w) * size_t(c.h)) return false;
  for (int32_t y = 0; y < c.h; ++y) {
    const uint8_t* bits = mask.bits.data() + size_t(y) * size_t(c.w);
    uint8_t* out = c.pixels + size_t(c.h - 1 - y) * size_t(c.w);
    for (int32_t x = 0; x < c.w; ++x)
      if (bits[x]) out[x] = r.colour;
  }
  if (c.frame) mark_all_dirty(*c.frame);
  return true;
}

}  // namespace velmo

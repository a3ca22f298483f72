// The text rasteriser on pango and cairo, a module of its own (velmo-pango.so) opened on
// the first text drawn, so that runs without text never load pango or cairo: an A1 (1-bit) cairo surface, so glyphs come out
// without antialiasing; fontconfig picks faces (Arial, Times New Roman and Courier New
// resolve to their metric-compatible Liberation faces). One font map of our own with
// fixed font options, so the result depends on neither a display nor desktop settings.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/text/text_rasteriser.hpp"

namespace velmo {
namespace {

struct PangoText {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
};

// The language whose script a font of a Windows character set must cover.
const char* charset_language(int32_t charset) {
  switch (charset) {
    case 128: return "ja";
    case 129: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 161: return "el";
    case 162: return "tr";
    case 163: return "vi";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 204: return "ru";
    case 222: return "th";
    case 238: return "pl";
    default: return "en";
  }
}

PangoText& state() {
  static PangoText s = [] {
    PangoText t;
    t.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!t.map) t.map = pango_cairo_font_map_new();
    if (!t.map) return t;
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(t.map), 96);
    t.context = pango_font_map_create_context(t.map);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(t.context, o);
    cairo_font_options_destroy(o);
    return t;
  }();
  return s;
}

// A pango description whose cell (ascent + descent) is the font's height in pixels.
PangoFontDescription* describe(PangoText& t, const FontSpec& f, PangoLanguage* language) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.family.empty() ? "Sans" : f.family.c_str());
  pango_font_description_set_weight(d, f.weight >= 700 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  const double h = std::clamp(f.height, 1, 32767);
  pango_font_description_set_absolute_size(d, h * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(t.context, d, language);
  if (m) {
    const double cell = double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m));
    pango_font_metrics_unref(m);
    if (cell > 0) {
      const double size = std::round(h * PANGO_SCALE * (h * PANGO_SCALE / cell));
      pango_font_description_set_absolute_size(d, std::max(1.0, size));
    }
  }
  return d;
}

// Descriptions of the fonts drawn lately: finding a description's size asks pango for the
// font's metrics, which costs more than laying out a line.
struct Described {
  std::string family;
  int32_t height, weight, charset;
  bool italic;
  PangoFontDescription* desc;
};

const PangoFontDescription* described(PangoText& t, const FontSpec& f, PangoLanguage* language) {
  static std::vector<Described> known;
  for (const Described& d : known)
    if (d.family == f.family && d.height == f.height && d.weight == f.weight && d.charset == f.charset &&
        d.italic == f.italic)
      return d.desc;
  if (known.size() >= 16) {
    pango_font_description_free(known.front().desc);
    known.erase(known.begin());
  }
  known.push_back({f.family, f.height, f.weight, f.charset, f.italic, describe(t, f, language)});
  return known.back().desc;
}

// A1 pixels (native 32-bit words, first pixel lowest on little-endian) as one byte each.
void unpack_a1(const unsigned char* data, int stride, int w, int h, uint8_t* out) {
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + size_t(y) * size_t(stride);
    uint8_t* o = out + size_t(y) * size_t(w);
    for (int x = 0; x < w; x += 32) {
      uint32_t word;
      std::memcpy(&word, row + size_t(x >> 5) * 4, 4);
      const int n = std::min(32, w - x);
      if (word == 0) {
        std::memset(o + x, 0, size_t(n));
        continue;
      }
      for (int k = 0; k < n; ++k)
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        o[x + k] = (word >> k) & 1;
#else
        o[x + k] = (word >> (31 - k)) & 1;
#endif
    }
  }
}

bool draw_line(void*, const FontSpec& font, const std::string& utf8, LineInk& ink) {
  PangoText& t = state();
  ink = LineInk{};
  if (!t.context) return false;
  if (utf8.empty()) return true;
  PangoLanguage* language = pango_language_from_string(charset_language(font.charset));
  pango_context_set_language(t.context, language);
  const PangoFontDescription* desc = described(t, font, language);
  const double angle = font.escapement / 1800.0 * std::numbers::pi;
  const double sx = font.width > 0 && font.natural_width > 0 ? double(font.width) / font.natural_width : 1.0;
  // The layout, made under the turn it is drawn with, tells how far its ink reaches.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A1, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_rotate(cr, -angle);
  pango_cairo_update_context(cr, t.context);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  gchar* valid = g_utf8_make_valid(utf8.data(), gssize(utf8.size()));
  PangoLayout* layout = pango_layout_new(t.context);
  pango_layout_set_font_description(layout, desc);
  if (font.underline || font.strikeout) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, valid, -1);
  g_free(valid);
  PangoRectangle box;
  pango_layout_get_extents(layout, &box, nullptr);
  // The ink box turned and stretched as drawn, with a margin for hinting.
  const double c = std::cos(angle), s = std::sin(angle);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int k = 0; k < 4; ++k) {
    const double ux = sx * (double(box.x) + (k & 1 ? box.width : 0)) / PANGO_SCALE;
    const double uy = (double(box.y) + (k & 2 ? box.height : 0)) / PANGO_SCALE;
    const double dx = c * ux + s * uy, dy = -s * ux + c * uy;  // rotation by -angle
    x0 = std::min(x0, dx);
    y0 = std::min(y0, dy);
    x1 = std::max(x1, dx);
    y1 = std::max(y1, dy);
  }
  constexpr int kMargin = 4;
  const double limit = double(1 << 22);
  if (!(x0 > -limit && y0 > -limit && x1 < limit && y1 < limit) || box.width <= 0 || box.height <= 0) {
    g_object_unref(layout);
    return true;  // nothing to draw (or too large to be drawn)
  }
  const int bx = int(std::floor(x0)) - kMargin, by = int(std::floor(y0)) - kMargin;
  const int bw = int(std::ceil(x1)) + kMargin - bx, bh = int(std::ceil(y1)) + kMargin - by;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, bw, bh);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    return false;
  }
  cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_translate(cr, -bx, -by);
  cairo_rotate(cr, -angle);
  const guint serial = pango_context_get_serial(t.context);
  pango_cairo_update_context(cr, t.context);
  if (pango_context_get_serial(t.context) != serial) pango_layout_context_changed(layout);
  cairo_scale(cr, sx, 1);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint8_t> bits(size_t(bw) * size_t(bh));
  unpack_a1(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), bw, bh, bits.data());
  cairo_surface_destroy(surface);
  // Kept to the box the ink really covers.
  int l = bw, r = -1, top = bh, bottom = -1;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      if (bits[size_t(y) * size_t(bw) + size_t(x)]) {
        l = std::min(l, x);
        r = std::max(r, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (r < 0) return true;
  ink.x = bx + l;
  ink.y = by + top;
  ink.w = r - l + 1;
  ink.h = bottom - top + 1;
  ink.bits.resize(size_t(ink.w) * size_t(ink.h));
  for (int y = 0; y < ink.h; ++y)
    std::memcpy(ink.bits.data() + size_t(y) * size_t(ink.w), bits.data() + size_t(top + y) * size_t(bw) + size_t(l),
                size_t(ink.w));
  return true;
}

bool draw(void*, const FontSpec& font, const std::vector<TextLine>& lines, TextMask& mask) {
  PangoText& t = state();
  if (!t.context || mask.w <= 0 || mask.h <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, mask.w, mask.h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  PangoLanguage* language = pango_language_from_string(charset_language(font.charset));
  pango_context_set_language(t.context, language);
  PangoFontDescription* desc = describe(t, font, language);
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  const double angle = font.escapement / 1800.0 * std::numbers::pi;
  const double sx = font.width > 0 && font.natural_width > 0 ? double(font.width) / font.natural_width : 1.0;
  // Lines starting this far away cannot reach the board (cairo's coordinates are limited).
  const double far = double(1 << 22);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (const TextLine& line : lines) {
    if (line.utf8.empty() || std::fabs(double(line.x)) > far || std::fabs(double(line.y)) > far) continue;
    gchar* valid = g_utf8_make_valid(line.utf8.data(), gssize(line.utf8.size()));
    cairo_save(cr);
    cairo_translate(cr, double(line.x), double(line.y));
    cairo_rotate(cr, -angle);
    // The width factor stretches the drawn layout: the layout itself is made for the
    // unstretched font, or pango would keep the advances of the device-space font.
    pango_cairo_update_context(cr, t.context);
    cairo_scale(cr, sx, 1);
    PangoLayout* layout = pango_layout_new(t.context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_attributes(layout, attrs);
    pango_layout_set_text(layout, valid, -1);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
    g_free(valid);
  }
  pango_attr_list_unref(attrs);
  pango_font_description_free(desc);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  mask.bits.assign(size_t(mask.w) * size_t(mask.h), 0);
  for (int y = 0; y < mask.h; ++y) {
    const unsigned char* row = data + size_t(y) * size_t(stride);
    uint8_t* out = mask.bits.data() + size_t(y) * size_t(mask.w);
    for (int x = 0; x < mask.w; ++x) {
      uint32_t word;
      std::memcpy(&word, row + size_t(x >> 5) * 4, 4);
      // A1 packs pixels into native 32-bit words, first pixel lowest on little-endian.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      out[x] = (word >> (x & 31)) & 1;
#else
      out[x] = (word >> (31 - (x & 31))) & 1;
#endif
    }
  }
  cairo_surface_destroy(surface);
  return true;
}

std::vector<std::string> families(void*) {
  std::vector<std::string> names;
  PangoText& t = state();
  if (!t.map) return names;
  PangoFontFamily** list = nullptr;
  int n = 0;
  pango_font_map_list_families(t.map, &list, &n);
  for (int i = 0; i < n; ++i) names.emplace_back(pango_font_family_get_name(list[i]));
  g_free(list);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

const TextRasteriserOps kOps = {draw, families, draw_line};

}  // namespace

}  // namespace velmo

// The module's one entry point (see platform/backend_module.hpp): the rasteriser's operations.
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kOps; }

// The font cache: lookup by key, the face and width rules, and slot reuse.
#include "graphics/font_cache.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace velmo {
namespace {

// Compares the request as it was made, with exact doubles: heights 0 and 16 give equal fonts but
// separate entries. The user font matters only for serif and fixed together, so changing it leaves
// other entries usable.
bool same_key(const FontEntry& e, const FontRequest& r, int32_t charset, const std::string& user_font) {
  const FontRequest& k = e.key;
  if (k.bold != r.bold || k.italic != r.italic || k.underline != r.underline || k.strikeout != r.strikeout ||
      k.serif != r.serif || k.fixed != r.fixed || k.height != r.height || k.width_factor != r.width_factor ||
      k.angle != r.angle || e.charset != charset)
    return false;
  return !(r.serif && r.fixed) || e.user_font == user_font;
}

// NaN and values outside the int32 range give INT32_MIN, which callers turn into a usable value.
int32_t whole(double v) {
  const double x = std::nearbyint(v);
  return x >= -2147483648.0 && x <= 2147483647.0 ? int32_t(x) : INT32_MIN;
}

// Fills the slots below kStockFonts, which font_lookup neither searches nor hands out.
void make_stock(FontCache& c) {
  // The system's stock fonts: the GUI face at the usual sizes.
  const char* families[kStockFonts] = {"Sans", "Sans", "Monospace", "Serif"};
  for (int i = 0; i < kStockFonts; ++i) {
    FontEntry& e = c.entries[i];
    e.used = true;
    e.desc.family = families[i];
    e.desc.height = 16;
    e.users = 1;  // never replaced
  }
  c.stock_made = true;
}

}  // namespace

int32_t font_charset(int32_t language_charset, int32_t system_charset) {
  return language_charset == system_charset ? kDefaultCharset : language_charset;
}

// The width is the face's ratio times the height, less 0.1, rounded: Arial at 16 gives 6.3, so 6,
// and in bold 6.684, so 7. The combined serif and fixed case must be tested first, or the single
// tests would catch it.
FontSpec font_spec_for(const FontRequest& r, int32_t charset, const std::string& user_font) {
  FontSpec s;
  double ratio;
  if (r.fixed && r.serif) {
    s.family = user_font;
    ratio = 0.6;
  } else if (r.fixed) {
    s.family = "Courier New";
    ratio = 0.58;
  } else if (r.serif) {
    s.family = "Times New Roman";
    ratio = 0.37;
  } else {
    s.family = "Arial";
    ratio = 0.4;
  }
  if (r.fixed && r.italic) ratio *= 0.9;
  if (r.bold) ratio *= r.fixed ? 0.9 : 1.06;
  // Widened before negating, since the lowest int32 has no positive counterpart.
  int64_t h = r.height < 0 ? -int64_t(r.height) : int64_t(r.height);
  if (h == 0) h = 16;
  if (h > 32767) h = 32767;
  s.height = int32_t(h);
  const int32_t w = whole(ratio * std::fabs(r.width_factor) * double(h) - 0.1);
  s.width = w < 0 ? 0 : std::min(w, 32767 * 8);
  // At least 1, even where a tiny height rounds to 0.
  s.natural_width = std::max(whole(ratio * double(h) - 0.1), 1);
  const int32_t tenths = whole(r.angle / std::numbers::pi * 1800);
  // Brings negative angles into 0..3599: -900 becomes 2700.
  s.escapement = tenths == INT32_MIN ? 0 : ((tenths % 3600) + 3600) % 3600;
  s.weight = r.bold ? 700 : 400;
  s.italic = r.italic;
  s.underline = r.underline;
  s.strikeout = r.strikeout;
  s.charset = charset;
  return s;
}

// A released font stays findable until its slot is reused. Each call needs a matching
// font_release.
int font_lookup(FontCache& c, const FontRequest& r, int32_t charset) {
  if (!c.stock_made) make_stock(c);
  for (int i = kStockFonts; i < kFontSlots; ++i) {
    FontEntry& e = c.entries[i];
    if (e.used && same_key(e, r, charset, c.user_font)) {
      ++e.users;
      return i;
    }
  }
  // The next free slot after the last one used; when every slot has users the one
  // after the last is taken anyway.
  const int span = kFontSlots - kStockFonts;
  // Wraps within 4..63: after slot 63 comes (64 - 4) % 60 = 0, so slot 4.
  int slot = kStockFonts + (c.last_slot + 1 - kStockFonts) % span;
  for (int tries = 0; tries < span; ++tries) {
    const int s = kStockFonts + (c.last_slot + 1 - kStockFonts + tries) % span;
    if (c.entries[s].users <= 0) {
      slot = s;
      break;
    }
  }
  FontEntry& e = c.entries[slot];
  e.used = true;
  e.key = r;
  e.charset = charset;
  e.user_font = c.user_font;
  e.desc = font_spec_for(r, charset, c.user_font);
  // The stored inks were drawn in the slot's previous font.
  e.inks.clear();
  e.users = 1;
  c.last_slot = slot;
  return slot;
}

// Stock and out-of-range slots are ignored, and the count stops at 0.
void font_release(FontCache& c, int slot) {
  if (slot < kStockFonts || slot >= kFontSlots) return;
  if (c.entries[slot].users > 0) --c.entries[slot].users;
}

}  // namespace velmo

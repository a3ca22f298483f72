// The fonts shared by text output and window controls: 64 entries, the first four the
// system's stock fonts, each found again by its style, size, angle and character set.
// An entry is a plain description (family, pixel sizes, weight, angle); the text
// rasteriser of the platform turns it into a real font when it draws.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmo {

inline constexpr int kFontSlots = 64;
inline constexpr int kStockFonts = 4;
inline constexpr int32_t kDefaultCharset = 1;

// What a font is made from.
struct FontSpec {
  std::string family;     // as asked for; fontconfig picks the face
  int32_t height = 16;    // cell height in pixels (ascent + descent)
  int32_t width = 0;      // average character width in pixels; 0: the face's own
  int32_t natural_width = 0;  // the width the face has at width factor 1 (for scaling)
  int32_t escapement = 0;     // tenths of a degree, counter-clockwise, 0..3599
  int32_t weight = 400;       // 400 normal, 700 bold
  bool italic = false, underline = false, strikeout = false;
  int32_t charset = kDefaultCharset;  // the script the face must cover
};

// The style a caller asks for.
struct FontRequest {
  bool bold = false, italic = false, underline = false, strikeout = false, serif = false, fixed = false;
  int32_t height = 0;         // pixels; 0 means 16, negative counts as positive
  double width_factor = 1;
  double angle = 0;           // radians
};

// The ink of one line of text, as the text rasteriser draws it with the line's cell's
// top-left corner at (0, 0): a box of w x h pixels whose top-left pixel is (x, y), rows
// top-down, 1 where ink is. A line without ink has an empty box.
struct LineInk {
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> bits;
};

// The lines a font has drawn, by their UTF-8 text: drawing the same line again in the same
// font only copies its ink. Emptied when the slot gets another font, and when it grows past
// its bounds.
struct LineInks {
  std::unordered_map<std::string, LineInk> lines;
  size_t bytes = 0;
  void clear() {
    lines.clear();
    bytes = 0;
  }
};
inline constexpr size_t kLineInksMaxLines = 512;
inline constexpr size_t kLineInksMaxBytes = size_t(2) << 20;

struct FontEntry {
  bool used = false;  // holds a font
  FontRequest key;
  int32_t charset = kDefaultCharset;
  std::string user_font;  // part of the key when serif and fixed are both set
  FontSpec desc;
  int32_t users = 0;
  LineInks inks;  // what text output has drawn in this font
};

struct FontCache {
  FontEntry entries[kFontSlots];
  int32_t last_slot = kStockFonts - 1;  // where the last new font went
  bool stock_made = false;
  std::string user_font = "Impact";     // set by font_name
  bool families_listed = false;
  std::vector<std::string> families;    // the installed families, once listed
};

// The charset a font is created with: the current language's, or the default one when
// that is the system's.
int32_t font_charset(int32_t language_charset, int32_t system_charset);

// Finds or makes the font; counts one more user. Returns its slot (4..63).
int font_lookup(FontCache& cache, const FontRequest& r, int32_t charset);
// One user fewer (a control changing its font, text output when it has drawn).
void font_release(FontCache& cache, int slot);

// The description a request makes (the face, ratio and size rules), without the cache.
FontSpec font_spec_for(const FontRequest& r, int32_t charset, const std::string& user_font);

}  // namespace velmo

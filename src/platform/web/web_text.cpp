// Text on the board in the web build: the page's canvas draws each line with the Liberation
// faces (shipped with the page as web fonts) and the result is thresholded to the engine's
// 1-bit mask. The cell of a font is its height, as the desktop's pango rasteriser makes it,
// and the page lays each line out with the desktop's whole-pixel advances and kerning.
// A face is fetched the first time it is drawn (the engine waits for it). Without a page
// (node) nothing is drawn, as on a desktop without the text module.
#include <cmath>
#include <cstdlib>

#include "platform/text/text_rasteriser.hpp"
#include "platform/web/web_tables.hpp"

extern "C" {
// Makes sure the face of this family, weight and style can be drawn (waits while it loads);
// 0 when the page cannot draw text.
int velmo_web_text_face(const char* family, int bold, int italic);
// One drawing: a w x h surface with the font set, then its lines, then the mask.
void velmo_web_text_begin(int w, int h, const char* family, int height, int bold, int italic, int underline,
                          int strikeout, double angle, double x_scale);
void velmo_web_text_line(const char* utf8, double x, double y);
void velmo_web_text_end(uint8_t* bits);
// The families the page has, one after another, each ended by a newline.
char* velmo_web_text_families();
}

namespace velmo {
namespace {

bool draw(void*, const FontSpec& font, const std::vector<TextLine>& lines, TextMask& mask) {
  if (mask.w <= 0 || mask.h <= 0) return false;
  const std::string family = font.family.empty() ? "Sans" : font.family;
  const bool bold = font.weight >= 700;
  if (!velmo_web_text_face(family.c_str(), bold, font.italic)) return false;
  const double angle = font.escapement / 1800.0 * M_PI;
  const double sx = font.width > 0 && font.natural_width > 0 ? double(font.width) / font.natural_width : 1.0;
  velmo_web_text_begin(mask.w, mask.h, family.c_str(), font.height < 1 ? 1 : font.height, bold, font.italic,
                       font.underline, font.strikeout, angle, sx);
  // Lines starting this far away cannot reach the board.
  const double far = double(1 << 22);
  for (const TextLine& line : lines)
    if (!line.utf8.empty() && std::fabs(double(line.x)) <= far && std::fabs(double(line.y)) <= far)
      velmo_web_text_line(line.utf8.c_str(), double(line.x), double(line.y));
  mask.bits.assign(size_t(mask.w) * size_t(mask.h), 0);
  velmo_web_text_end(mask.bits.data());
  return true;
}

std::vector<std::string> families(void*) {
  std::vector<std::string> names;
  char* all = velmo_web_text_families();
  if (!all) return names;
  std::string list(all);
  free(all);
  for (size_t at = 0, nl; (nl = list.find('\n', at)) != std::string::npos; at = nl + 1) names.push_back(list.substr(at, nl - at));
  return names;
}

const TextRasteriserOps kOps = {draw, families};

}  // namespace

const void* web_text_table() { return &kOps; }

}  // namespace velmo

// Rich text format, as far as rich-text fields need it: runs of plain text with bold,
// italic, underline, a colour and a size. Reading skips what it does not know (groups of
// font tables, pictures, destinations) and keeps the text; writing gives a document any
// word processor reads. Texts are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

struct RichRun {
  std::string text;  // "\n" ends a paragraph
  bool bold = false, italic = false, underline = false;
  uint32_t rgb = 0;        // 0xRRGGBB
  bool has_colour = false;
  int half_points = 0;     // 0: the default size
  bool operator==(const RichRun&) const = default;
};

std::vector<RichRun> parse_rich_text(const std::string& rtf);
std::string write_rich_text(const std::vector<RichRun>& runs);

}  // namespace velmo

/*
 * Converts text between UTF-8 and single-byte code pages through a table built on first use and
 * kept for later calls. Pure ASCII text passes through without a table. Towards bytes, a character
 * the page lacks stops the conversion and is reported; towards UTF-8, a byte without a character
 * still yields one, so that direction reports no failure.
 */
#include "values/code_page_text.hpp"

#include <array>
#include <map>

#include "platform/unicode.hpp"
#include "values/utf8.hpp"

namespace velmo {
namespace {

// The 256 characters of a code page, and the way back; a byte without a character of
// its own maps to 0xFFFF.
struct CodePageTable {
  std::array<uint32_t, 256> to_unicode{};
  std::map<uint32_t, uint8_t> from_unicode;
};

// Each page asked for gets its own entry, 0 being filled as 1252; a page the library refuses falls
// back to 1252, then to ASCII alone. The returned reference stays good, as a std::map does not
// move its entries when it grows.
const CodePageTable& table_of(int code_page) {
  static std::map<int, CodePageTable> cache;
  auto it = cache.find(code_page);
  if (it != cache.end()) return it->second;
  CodePageTable& t = cache[code_page];
  uint32_t to_unicode[256];
  const UnicodeLibraryTable* library = unicode_library();
  const int asked = code_page == 0 ? 1252 : code_page;
  if (library == nullptr ||
      (!library->strict_code_page(asked, to_unicode) && !library->strict_code_page(1252, to_unicode)))
    for (uint32_t b = 0; b < 256; ++b) to_unicode[b] = b < 0x80 ? b : 0xFFFF;  // ASCII is in every one
  for (int b = 0; b < 256; ++b) t.to_unicode[b] = to_unicode[b];
  // Control characters stand for themselves.
  for (int b = 0; b < 32; ++b) t.to_unicode[b] = uint32_t(b);
  // emplace keeps the first entry, so when two bytes share a character the lower byte wins.
  for (int b = 0; b < 256; ++b)
    if (t.to_unicode[b] != 0xFFFF) t.from_unicode.emplace(t.to_unicode[b], uint8_t(b));
  return t;
}

}  // namespace

bool utf8_to_code_page(std::string_view s, int code_page, std::string& out, std::string& bad) {
  if (is_ascii(s)) {
    out.assign(s);
    return true;
  }
  const CodePageTable& t = table_of(code_page);
  out.clear();
  int32_t i = 0, n = int32_t(s.size());
  while (i < n) {
    int32_t start = i;
    const int32_t c = utf8_next(reinterpret_cast<const uint8_t*>(s.data()), i, n);
    if (c < 0) {
      bad = "an invalid UTF-8 byte";
      return false;
    }
    // Undoes the raw_byte form written by code_page_to_utf8: U+F781 becomes byte 0x81, whatever
    // the page holds.
    if (c >= 0xF700 && c <= 0xF7FF) {
      out += char(c - 0xF700);
      continue;
    }
    auto it = t.from_unicode.find(uint32_t(c));
    if (it == t.from_unicode.end()) {
      bad = std::string(s.substr(size_t(start), size_t(i - start)));
      return false;
    }
    out += char(it->second);
  }
  return true;
}

std::string code_page_to_utf8(std::string_view bytes, int code_page, Unmapped unmapped) {
  if (is_ascii(bytes)) return std::string(bytes);
  const CodePageTable& t = table_of(code_page);
  std::string out;
  for (unsigned char b : bytes) {
    uint32_t c = t.to_unicode[b];
    if (c == 0xFFFF) c = unmapped == Unmapped::raw_byte ? 0xF700 + b : 0xFFFD;
    char buf[4];
    out.append(buf, size_t(utf8_put(c, buf)));
  }
  return out;
}

}  // namespace velmo

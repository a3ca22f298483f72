#include "values/code_page_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <array>
#include <map>

namespace velmo {
namespace {

// The 256 characters of a code page, and the way back; a byte without a character of
// its own maps to 0xFFFF.
struct CodePageTable {
  std::array<uint32_t, 256> to_unicode{};
  std::map<uint32_t, uint8_t> from_unicode;
};

const CodePageTable& table_of(int code_page) {
  static std::map<int, CodePageTable> cache;
  auto it = cache.find(code_page);
  if (it != cache.end()) return it->second;
  CodePageTable& t = cache[code_page];
  UErrorCode err = U_ZERO_ERROR;
  std::string name = "windows-" + std::to_string(code_page == 0 ? 1252 : code_page);
  UConverter* cnv = ucnv_open(name.c_str(), &err);
  if (U_FAILURE(err)) {
    err = U_ZERO_ERROR;
    cnv = ucnv_open("windows-1252", &err);
  }
  for (int b = 0; b < 256; ++b) {
    t.to_unicode[b] = 0xFFFF;
    if (!cnv) continue;
    char in = char(b);
    UChar out[4];
    err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
    if (U_SUCCESS(err) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) t.to_unicode[b] = out[0];
  }
  if (cnv) ucnv_close(cnv);
  // Control characters stand for themselves.
  for (int b = 0; b < 32; ++b) t.to_unicode[b] = uint32_t(b);
  for (int b = 0; b < 256; ++b)
    if (t.to_unicode[b] != 0xFFFF) t.from_unicode.emplace(t.to_unicode[b], uint8_t(b));
  return t;
}

}  // namespace

bool utf8_to_code_page(std::string_view s, int code_page, std::string& out, std::string& bad) {
  const CodePageTable& t = table_of(code_page);
  out.clear();
  int32_t i = 0, n = int32_t(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) {
      bad = "an invalid UTF-8 byte";
      return false;
    }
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
  const CodePageTable& t = table_of(code_page);
  std::string out;
  for (unsigned char b : bytes) {
    uint32_t c = t.to_unicode[b];
    if (c == 0xFFFF) c = unmapped == Unmapped::raw_byte ? 0xF700 + b : 0xFFFD;
    char buf[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(buf, k, c);
    out.append(buf, size_t(k));
  }
  return out;
}

}  // namespace velmo

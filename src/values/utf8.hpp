// UTF-8 at the platform boundary: one character read, one written.
#pragma once
#include <cstdint>
#include <string_view>

namespace velmo {

// ASCII is the same in every supported code page and in UTF-8: such text converts as it is.
inline bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// The character at s[i] (i < n), moving i past it; -1 for an ill-formed sequence, past
// which i moves by its longest well-formed beginning (at least one byte), so that every
// damaged piece counts once, as Unicode recommends for substitution.
inline int32_t utf8_next(const uint8_t* s, int32_t& i, int32_t n) {
  const uint8_t lead = s[i++];
  if (lead < 0x80) return lead;
  int trail;
  uint8_t low = 0x80, high = 0xBF;  // the allowed range of the first trail byte
  int32_t c;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;        // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 0; k < trail; ++k) {
    if (i >= n || s[i] < low || s[i] > high) return -1;
    c = (c << 6) | (s[i++] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

// Writes the UTF-8 form of code point c (at most U+10FFFF) to out; returns its length.
inline int utf8_put(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace velmo

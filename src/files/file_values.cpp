/*
 * Turns numbers and texts into bytes of the write file and back from the read file. Everything
 * passes through the byte functions of the file layer, which keep the positions, the windows and
 * the error flag. Integers are rounded and saturated before their low bytes are written, while
 * floats are copied bit for bit. Texts go character by character, with the unicode flag choosing
 * one or two bytes. Past the end of the file, reads give zeros, which end a zero-ended text or a
 * line and become spaces in a fixed one.
 */
#include "files/file_values.hpp"

#include <cmath>
#include <cstring>

#include "expr/conversions.hpp"
#include "files/file_io.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

struct Range {
  int bytes;
  double low, high;
};

Range range_of(NumberCoding c) {
  switch (c) {
    case NumberCoding::int8: return {1, -128, 127};
    case NumberCoding::uint8: return {1, 0, 255};
    case NumberCoding::int16: return {2, -32768, 32767};
    case NumberCoding::uint16: return {2, 0, 65535};
    case NumberCoding::int24: return {3, -8388608, 8388607};
    case NumberCoding::uint24: return {3, 0, 16777215};
    case NumberCoding::int32: return {4, -2147483648.0, 2147483647.0};
    case NumberCoding::uint32: return {4, 0, 4294967295.0};
    // The float rows supply only the byte count; their limits are not used.
    case NumberCoding::float32: return {4, 0, 0};
    case NumberCoding::float64: return {8, 0, 0};
  }
  return {1, 0, 0};
}

bool is_signed(NumberCoding c) {
  return c == NumberCoding::int8 || c == NumberCoding::int16 || c == NumberCoding::int24 || c == NumberCoding::int32;
}

void write_le(FilesState& f, uint64_t bits, int bytes) {
  // Lowest byte first: 0x1234 in two bytes is written as 34 12, and -2 as FE FF.
  for (int k = 0; k < bytes; ++k) write_byte(f, uint8_t(bits >> (8 * k)));
}

uint64_t read_le(FilesState& f, int bytes) {
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= uint64_t(read_byte(f)) << (8 * k);
  return v;
}

// One character: a byte, or a UTF-16 unit in text mode (0 at the end of the file).
uint16_t read_char(FilesState& f) { return f.unicode ? uint16_t(read_le(f, 2)) : read_byte(f); }
int char_size(const FilesState& f) { return f.unicode ? 2 : 1; }

void write_chars(FilesState& f, const char* bytes, int32_t n) {
  if (!f.unicode) {
    write_bytes(f, reinterpret_cast<const uint8_t*>(bytes), size_t(n));
    return;
  }
  for (int32_t i = 0; i < n; ++i) write_le(f, byte_to_utf16(uint8_t(bytes[i])), 2);
}

void write_char(FilesState& f, uint8_t c) {
  const char b = char(c);
  // A space, zero, CR or LF is the same unit in every code page.
  if (f.unicode) write_le(f, c, 2);
  else write_chars(f, &b, 1);
}

// Collects characters of a text being read, converting units back to bytes.
struct TextCollector {
  FilesState& f;
  std::string bytes;
  void add(uint16_t c) { bytes.push_back(f.unicode ? char(utf16_to_byte(c)) : char(c)); }
  Text text() const { return Text::from_string(bytes); }
};

// Undoes one read_char by moving the position alone; the window stays, so the character can be
// served from it again.
void step_back(FilesState& f) { f.read_pos = f.read_pos >= char_size(f) ? f.read_pos - char_size(f) : 0; }

}  // namespace

int64_t encoded_integer(NumberCoding c, double v) {
  if (c == NumberCoding::int32) return to_integer(v);
  const Range r = range_of(c);
  // The two roundings differ on ties: 2.5 becomes 3 as uint32 but 2 as int16.
  double x = c == NumberCoding::uint32 ? std::trunc(v + 0.5) : std::nearbyint(v);
  // NaN and out-of-range values are replaced before the cast, which is undefined for them. As
  // uint8, 300 gives 255 and -4 gives 0.
  if (std::isnan(x) || x < r.low) x = r.low;
  if (x > r.high) x = r.high;
  return int64_t(x);
}

void write_number(FilesState& f, NumberCoding c, double v) {
  if (c == NumberCoding::float32) {
    const float s = float(v);
    uint32_t bits;
    std::memcpy(&bits, &s, 4);
    write_le(f, bits, 4);
    return;
  }
  if (c == NumberCoding::float64) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    write_le(f, bits, 8);
    return;
  }
  write_le(f, uint64_t(encoded_integer(c, v)), range_of(c).bytes);
}

double read_number(FilesState& f, NumberCoding c) {
  const int n = range_of(c).bytes;
  const uint64_t bits = read_le(f, n);
  if (c == NumberCoding::float32) {
    float s;
    const uint32_t b = uint32_t(bits);
    std::memcpy(&s, &b, 4);
    return double(s);
  }
  if (c == NumberCoding::float64) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  if (is_signed(c)) {
    // Moves the sign bit to the top and shifts back to spread it: FE FF as int16 gives 0xFFFE, a
    // shift of 48 and then -2.
    const int shift = 64 - 8 * n;
    return double(int64_t(bits << shift) >> shift);
  }
  return double(bits);
}

void write_text(FilesState& f, TextLayout layout, const Text& t) {
  switch (layout) {
    case TextLayout::zero_ended:
      write_chars(f, t.data(), t.length());
      write_char(f, 0);
      break;
    case TextLayout::line:
      write_chars(f, t.data(), t.length());
      write_char(f, 13);
      write_char(f, 10);
      break;
    case TextLayout::fixed: {
      // With length 5, "ab" gets three spaces and "abcdefg" is cut to "abcde".
      const int32_t n = f.fixed_length < t.length() ? f.fixed_length : t.length();
      write_chars(f, t.data(), n);
      for (int32_t i = n; i < f.fixed_length; ++i) write_char(f, ' ');
      break;
    }
  }
}

Text read_text(FilesState& f, TextLayout layout) {
  TextCollector out{f, {}};
  switch (layout) {
    case TextLayout::zero_ended:
      for (uint16_t c; (c = read_char(f)) != 0;) out.add(c);
      break;
    case TextLayout::line: {
      uint16_t c;
      while ((c = read_char(f)) != 0 && c != 13 && c != 10) out.add(c);
      if (c == 13 || c == 10) {
        // CR LF and LF CR end one line; any other next character belongs to the next.
        const uint16_t pair = c == 13 ? 10 : 13;
        // After CR, a following "b" is put back and starts the next line; a second CR is put back
        // too and ends an empty line.
        if (read_char(f) != pair) step_back(f);
      }
      break;
    }
    case TextLayout::fixed: {
      // All characters are consumed even after a zero, so the next field starts in the right
      // place. Padding can't be told from the text's own trailing spaces, so both are dropped.
      for (int32_t i = 0; i < f.fixed_length; ++i) {
        const uint16_t c = read_char(f);
        out.add(c == 0 ? uint16_t(' ') : c);
      }
      while (!out.bytes.empty() && out.bytes.back() == ' ') out.bytes.pop_back();
      break;
    }
  }
  return out.text();
}

}  // namespace velmo

// Little-endian integers at any alignment: the byte order of program containers, sprite
// files, bitmap headers and icon files.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmo {

// Builds and splits integers by shifting single bytes, so neither alignment nor the host's byte
// order matters. The pointer forms check no length; the caller must provide the bytes.
inline uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t read_u32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, since 0x80 << 24 does not fit a signed int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t read_i32(const uint8_t* p) { return int32_t(read_u32(p)); }
inline double read_f64(const uint8_t* p) {
  uint64_t v = uint64_t(read_u32(p)) | uint64_t(read_u32(p + 4)) << 32;
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

inline void write_u16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void write_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void append_u16(std::vector<uint8_t>& o, uint32_t v) {
  // Higher bits are dropped: 0x12345 is appended as 45 23.
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
inline void append_u32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace velmo

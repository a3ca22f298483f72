// The program container: header, buffer table and the sixteen buffers.
//
// The container arrives from outside (a file, a packed executable), so every read is
// bounded: the buffer table is read as far as the container holds it (missing bytes count
// as zero), a buffer table whose buffers run past the container's end is refused, and
// readers of the records inside a buffer use ByteReader, which never reads past the
// buffer's end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/little_endian.hpp"

namespace velmo {

enum BufferId : int {
  kImportBuffer = 0,
  kClassBuffer = 1,
  kGlobalBuffer = 2,
  kLocalBuffer = 3,
  kProgramBuffer = 4,
  kStrucBuffer = 5,
  kRealBuffer = 6,
  kTextBuffer = 7,
  kBoolBuffer = 8,
  kPictureBuffer = 9,
  kMapBuffer = 10,
  kBackgroundBuffer = 11,
  kSpriteBuffer = 12,
  kSoundBuffer = 13,
  kMusicBuffer = 14,
  kPaletteBuffer = 15,
  kBufferCount = 16,
};

extern const char* const kBufferNames[kBufferCount];  // "IMPORT", "CLASS", ...

constexpr uint32_t kContainerHeaderSize = 528;  // 16 bytes + 16 entries of 32
constexpr uint32_t kContainerFormat = 1110;
constexpr size_t kMinContainerSize = 500;
constexpr uint8_t kPlainMagic[4] = {'V', 'E', 'L', 1};
constexpr uint8_t kScrambledMagic[4] = {'R', 'E', 'L', 1};

// Scrambled texts store (constant - byte) mod 256; the same operation restores them.
// Shared with the builder; the "ScrambleKey" setting can change it for both.
constexpr uint8_t kDefaultScrambleKey = 0x5A;

struct BufferEntry {
  uint32_t size = 0;
  uint32_t count = 0;
  char name[8] = {};
  int32_t extra[4] = {};
};

struct Container {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool scrambled = false;
  uint8_t scramble_key = kDefaultScrambleKey;
  BufferEntry entries[kBufferCount];
  size_t start[kBufferCount] = {};  // offset of each buffer's data

  const uint8_t* buffer(int id) const { return data + start[id]; }
  size_t buffer_size(int id) const { return entries[id].size; }
  uint32_t count(int id) const { return entries[id].count; }
};

enum class ContainerStatus {
  ok,
  too_small,       // below 500 bytes
  bad_magic,       // neither "VEL" 1 nor "REL" 1
  buffers_overrun  // the buffer table claims more bytes than the container holds
};

// Checks size and magic and reads the buffer table. On anything but ok the run ends
// with exit code 251.
ContainerStatus open_container(const uint8_t* data, size_t size, Container& out);

std::string_view container_status_text(ContainerStatus s);

// A bounded cursor over one buffer. A read that does not fit sets `failed` and yields
// zeros; callers drop the record they were reading.
struct ByteReader {
  const uint8_t* p = nullptr;
  size_t left = 0;
  bool failed = false;

  bool has(size_t n) const { return !failed && left >= n; }
  const uint8_t* take(size_t n) {
    if (!has(n)) {
      failed = true;
      left = 0;
      return nullptr;
    }
    const uint8_t* r = p;
    p += n;
    left -= n;
    return r;
  }
  uint8_t u8() { auto q = take(1); return q ? q[0] : 0; }
  uint16_t u16() { auto q = take(2); return q ? read_u16(q) : 0; }
  uint32_t u32() { auto q = take(4); return q ? read_u32(q) : 0; }
  int32_t i32() { return int32_t(u32()); }
  double f64() { auto q = take(8); return q ? read_f64(q) : 0.0; }
};

inline ByteReader buffer_reader(const Container& c, int id) {
  return ByteReader{c.buffer(id), c.buffer_size(id), false};
}

}  // namespace velmo

// A mutator that knows the program container: the bytes of one buffer (most often a media
// buffer: pictures, maps, backgrounds, sprites, sounds, music) or its record count change,
// and the buffer table is written again to match, so that mutations reach the records'
// readers instead of stopping at the table check. In a media buffer it works on one record
// as the image reader splits them: a field of the record's head (sizes, frame counts, a
// sound's format block) set to a number that overflows when multiplied, the record's bytes
// mutated, the record repeated, or a sprite given many frames of empty, perhaps large,
// images. Unknown bytes get libFuzzer's own mutations. Included
// by the targets that read containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "authoring/image.hpp"
#include "loader/container.hpp"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace velmo_fuzz {

inline uint32_t next_random(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Sizes and counts a reader has to multiply or add with care.
inline uint32_t interesting_number(uint32_t& seed) {
  static constexpr uint32_t kNumbers[] = {0,          1,          2,          0x7F,       0x80,       0xFF,
                                          0x100,      0x7FFF,     0x8000,     0xFFFF,     0x10000,    0x10001,
                                          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x40000000, 0x7FFE0004,
                                          0x40010002, 46341,      65536 * 3,  2048,       4096,       1000000};
  return kNumbers[next_random(seed) % (sizeof kNumbers / sizeof kNumbers[0])];
}

// Format tags, channel counts and block sizes for the 16-bit fields of sound records.
inline uint16_t interesting_short(uint32_t& seed) {
  static constexpr uint16_t kShorts[] = {0, 1, 2, 3, 4, 6, 7, 8, 16, 0x11, 0x31, 0xFFFE, 0xFFFF,
                                         0x7FFF, 0x8000, 65, 256, 320, 1024, 2041, 4096};
  return kShorts[next_random(seed) % (sizeof kShorts / sizeof kShorts[0])];
}

// One record of a media buffer changed; false where the records cannot be told apart.
inline bool mutate_record(const uint8_t* data, size_t size, int id, std::vector<uint8_t>& buffer, uint8_t* count,
                          size_t room, uint32_t& seed) {
  using namespace velmo;
  ProgramImage img;
  if (!read_image(std::span(data, size), kDefaultScrambleKey, img).empty()) return false;
  std::vector<std::vector<uint8_t>>* list = id == kPictureBuffer      ? &img.pictures
                                            : id == kMapBuffer        ? &img.maps
                                            : id == kBackgroundBuffer ? &img.backgrounds
                                            : id == kSpriteBuffer     ? &img.sprites
                                            : id == kSoundBuffer      ? &img.sounds
                                            : id == kMusicBuffer      ? &img.music
                                                                      : nullptr;
  if (!list || list->empty()) return false;
  size_t used = 0;
  for (const auto& r : *list) used += r.size();
  if (used > buffer.size()) return false;
  std::vector<uint8_t> rest(buffer.begin() + std::ptrdiff_t(used), buffer.end());
  const size_t k = next_random(seed) % list->size();
  std::vector<uint8_t>& r = (*list)[k];
  if (id == kSpriteBuffer && r.size() >= 32 && next_random(seed) % 4 == 0) {
    // Many frames of empty images, perhaps large ones: what a sprite costs is frames x pixels.
    static constexpr uint32_t kFrames[] = {2, 16, 64, 256, 1024, 2048};
    static constexpr uint16_t kSides[] = {32, 256, 1024, 2048, 4096, 8192, 16384, 65535};
    const uint32_t phases = kFrames[next_random(seed) % 6], directions = next_random(seed) % 2 ? 1 : kFrames[next_random(seed) % 3];
    if (used - r.size() + 32 + size_t(phases) * directions * 4 > room) return false;
    std::vector<uint8_t> grown(r.begin(), r.begin() + 32);
    write_u32(grown.data(), phases);
    write_u32(grown.data() + 4, directions);
    if (next_random(seed) % 2) {
      write_u16(grown.data() + 12, kSides[next_random(seed) % 8]);
      write_u16(grown.data() + 14, kSides[next_random(seed) % 8]);
    }
    grown.resize(32 + size_t(phases) * directions * 4, 0);
    r = std::move(grown);
  } else switch (next_random(seed) % 4) {
    case 0:
    case 1: {  // a field of the head
      const size_t head = r.size() < 64 ? r.size() : 64;
      if (head < 4) return false;
      // Sizes come in pairs (width and height, phases and directions): often both change.
      const size_t at = next_random(seed) % (head - 1);
      const bool both = next_random(seed) % 2;
      if (next_random(seed) % 2 && at + 4 <= r.size()) {
        const size_t a = at & ~size_t(3);
        const uint32_t v = interesting_number(seed);
        write_u32(r.data() + a, v);
        if (both && a + 8 <= r.size()) write_u32(r.data() + a + 4, next_random(seed) % 2 ? v : interesting_number(seed));
      } else {
        const size_t a = at & ~size_t(1);
        const uint16_t v = interesting_short(seed);
        write_u16(r.data() + a, v);
        if (both && a + 4 <= r.size()) write_u16(r.data() + a + 2, next_random(seed) % 2 ? v : interesting_short(seed));
      }
      break;
    }
    case 2: {  // the record's bytes
      const size_t old = r.size();
      const size_t limit = room > used ? room - used + old : old;
      r.resize(limit > old ? limit : old);
      r.resize(LLVMFuzzerMutate(r.data(), old, r.size()));
      break;
    }
    default:  // the record again, once more than the count says
      if (used + r.size() > room) return false;
      list->insert(list->begin() + std::ptrdiff_t(k), r);
      write_u32(count, read_u32(count) + 1);
      break;
  }
  buffer.clear();
  for (const auto& x : *list) buffer.insert(buffer.end(), x.begin(), x.end());
  buffer.insert(buffer.end(), rest.begin(), rest.end());
  return true;
}

inline size_t mutate_container(uint8_t* data, size_t size, size_t max_size, unsigned int seed_in) {
  using namespace velmo;
  uint32_t seed = seed_in;
  Container c;
  if (next_random(seed) % 8 == 0 || size < kContainerHeaderSize ||
      open_container(data, size, c) != ContainerStatus::ok)
    return LLVMFuzzerMutate(data, size, max_size);

  std::vector<std::vector<uint8_t>> buffers(kBufferCount);
  size_t used = kContainerHeaderSize;
  for (int i = 0; i < kBufferCount; ++i) {
    if (c.entries[i].size) buffers[i].assign(c.buffer(i), c.buffer(i) + c.buffer_size(i));
    used += c.entries[i].size;
  }
  std::vector<uint8_t> tail(data + used, data + size);
  std::vector<uint8_t> header(data, data + kContainerHeaderSize);

  // Media buffers twice as often as the others.
  static constexpr int kChoices[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                     kPictureBuffer, kMapBuffer, kBackgroundBuffer, kSpriteBuffer,
                                     kSoundBuffer, kMusicBuffer};
  const int id = kChoices[next_random(seed) % (sizeof kChoices / sizeof kChoices[0])];
  std::vector<uint8_t>& b = buffers[size_t(id)];
  uint8_t* count = header.data() + 16 + 32 * id + 4;
  const size_t others = size - b.size();
  if (others >= max_size) return LLVMFuzzerMutate(data, size, max_size);
  const bool media = id >= kPictureBuffer && id <= kMusicBuffer;
  const bool record_done = media && next_random(seed) % 2 && mutate_record(data, size, id, b, count, max_size - others, seed);
  if (!record_done) switch (next_random(seed) % 6) {
    case 0: {  // the record count
      const uint32_t n = next_random(seed) % 2 ? interesting_number(seed) : read_u32(count) + 1;
      write_u32(count, n);
      break;
    }
    case 1:  // a 32-bit field of a record set to a size that overflows when multiplied
    case 2: {
      if (b.size() < 4) break;
      const size_t at = (next_random(seed) % (b.size() - 3)) & ~size_t(next_random(seed) % 2 ? 3 : 1);
      const uint32_t v = interesting_number(seed);
      if (next_random(seed) % 2) write_u32(b.data() + at, v);
      else write_u16(b.data() + at, uint16_t(v));
      break;
    }
    default: {  // the buffer's bytes, within what the container may grow to
      const size_t room = max_size - others;
      const size_t old = b.size();
      b.resize(room > old ? room : old);
      if (old == 0 && !b.empty()) b[0] = 0;
      b.resize(LLVMFuzzerMutate(b.data(), old ? old : 1, b.size()));
      if (read_u32(count) == 0 && !b.empty()) write_u32(count, 1);
      break;
    }
  }
  size_t total = kContainerHeaderSize + tail.size();
  for (const auto& x : buffers) total += x.size();
  if (total > max_size) return LLVMFuzzerMutate(data, size, max_size);
  for (int i = 0; i < kBufferCount; ++i) write_u32(header.data() + 16 + 32 * i, uint32_t(buffers[size_t(i)].size()));
  uint8_t* out = data;
  std::memcpy(out, header.data(), header.size());
  out += header.size();
  for (const auto& x : buffers) {
    if (!x.empty()) std::memcpy(out, x.data(), x.size());
    out += x.size();
  }
  if (!tail.empty()) std::memcpy(out, tail.data(), tail.size());
  return total;
}

}  // namespace velmo_fuzz

// The targets that include this header mutate containers this way.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return velmo_fuzz::mutate_container(data, size, max_size, seed);
}

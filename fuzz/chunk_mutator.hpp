// Mutators for the chunked media files: WAV (RIFF, little-endian sizes, chunks padded to
// even lengths) and MIDI (MThd and MTrk, big-endian sizes). One chunk changes (its body
// mutated, a 16- or 32-bit field of the body set to an edge value, or the chunk repeated)
// and every size is written again, so that mutations get past the chunk walk to the
// format block, the sample data and the track events. Bytes that are neither go to
// libFuzzer's own mutations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace velmo_fuzz {

struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
};

inline uint32_t chunk_random(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

inline uint32_t get32(const uint8_t* p, bool big) {
  return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline void put32(std::vector<uint8_t>& out, uint32_t v, bool big) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(big ? v >> (24 - 8 * k) : v >> (8 * k)));
}

// Chunks from `at` on; false when a size runs past the end.
inline bool split_chunks(const uint8_t* data, size_t size, size_t at, bool big, bool padded, std::vector<Chunk>& out) {
  while (at + 8 <= size) {
    const uint32_t n = get32(data + at + 4, big);
    if (n > size - at - 8) return false;
    out.push_back({std::string(reinterpret_cast<const char*>(data + at), 4),
                   std::vector<uint8_t>(data + at + 8, data + at + 8 + n)});
    at += 8 + n + (padded && n % 2 ? 1 : 0);
  }
  return !out.empty();
}

inline void mutate_chunk(Chunk& c, size_t room, uint32_t& seed) {
  static constexpr uint32_t kEdges[] = {0, 1, 2, 3, 4, 7, 8, 16, 0x11, 0x31, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF,
                                        0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 65, 320, 2041};
  const uint32_t edge = kEdges[chunk_random(seed) % (sizeof kEdges / sizeof kEdges[0])];
  if (chunk_random(seed) % 2 && c.body.size() >= 2) {
    const size_t head = c.body.size() < 48 ? c.body.size() : 48;
    const size_t at = (chunk_random(seed) % (head - 1)) & ~size_t(1);
    if (chunk_random(seed) % 2 && at + 4 <= c.body.size()) std::memcpy(c.body.data() + at, &edge, 4);
    else c.body[at] = uint8_t(edge), c.body[at + 1] = uint8_t(edge >> 8);
    return;
  }
  const size_t old = c.body.size();
  c.body.resize(old + room);
  if (old == 0) c.body[0] = 0;
  c.body.resize(LLVMFuzzerMutate(c.body.data(), old ? old : 1, c.body.size()));
}

inline size_t write_chunks(uint8_t* data, size_t max_size, const std::vector<uint8_t>& head,
                           const std::vector<Chunk>& chunks, bool big, bool padded) {
  std::vector<uint8_t> out = head;
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.id.begin(), c.id.end());
    put32(out, uint32_t(c.body.size()), big);
    out.insert(out.end(), c.body.begin(), c.body.end());
    if (padded && c.body.size() % 2) out.push_back(0);
  }
  if (!head.empty()) {  // RIFF: the size after the first eight bytes
    const uint32_t n = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &n, 4);
  }
  if (out.size() > max_size) return 0;
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

// WAV files: "RIFF" size "WAVE", then chunks.
inline size_t mutate_wav(uint8_t* data, size_t size, size_t max_size, unsigned int seed_in) {
  uint32_t seed = seed_in;
  std::vector<Chunk> chunks;
  if (chunk_random(seed) % 8 == 0 || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
      !split_chunks(data, size, 12, false, true, chunks) || size >= max_size)
    return LLVMFuzzerMutate(data, size, max_size);
  Chunk& c = chunks[chunk_random(seed) % chunks.size()];
  if (chunk_random(seed) % 8 == 0) chunks.push_back(Chunk(c));
  else mutate_chunk(c, max_size - size, seed);
  const size_t n = write_chunks(data, max_size, std::vector<uint8_t>(data, data + 12), chunks, false, true);
  return n ? n : LLVMFuzzerMutate(data, size, max_size);
}

// MIDI files: chunks from the start.
inline size_t mutate_midi(uint8_t* data, size_t size, size_t max_size, unsigned int seed_in) {
  uint32_t seed = seed_in;
  std::vector<Chunk> chunks;
  if (chunk_random(seed) % 8 == 0 || !split_chunks(data, size, 0, true, false, chunks) || size >= max_size)
    return LLVMFuzzerMutate(data, size, max_size);
  Chunk& c = chunks[chunk_random(seed) % chunks.size()];
  if (chunk_random(seed) % 8 == 0) chunks.push_back(Chunk(c));
  else mutate_chunk(c, max_size - size, seed);
  const size_t n = write_chunks(data, max_size, {}, chunks, true, false);
  return n ? n : LLVMFuzzerMutate(data, size, max_size);
}

}  // namespace velmo_fuzz

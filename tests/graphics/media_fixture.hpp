// Media records as the container stores them, and an engine loaded from a program image
// that carries them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "authoring/builder.hpp"
#include "authoring/image.hpp"
#include "graphics/board.hpp"
#include "graphics/image_codec.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"
#include "../authoring/decompile_check.hpp"

namespace velmo::test {

// Appends v low byte first on any host: 0x12345 becomes 45 23 01 00. Negative ints cast by the
// callers go in as two's complement.
inline void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
// Drops everything above the low 16 bits: 9000 (0x2328) becomes 28 23.
inline void put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
// The length in front counts encoded bytes, not pixels, so the pixels have to be encoded first.
inline void put_codec(std::vector<uint8_t>& o, const std::vector<uint8_t>& px, int width) {
  std::vector<uint8_t> c = image_encode(px.data(), px.size(), width);
  put32(o, uint32_t(c.size()));
  o.insert(o.end(), c.begin(), c.end());
}

inline std::vector<uint8_t> picture_record(const std::vector<uint8_t>& px) {
  std::vector<uint8_t> r;
  put_codec(r, px, 32);
  return r;
}
inline std::vector<uint8_t> background_record(int w, int h, const std::vector<uint8_t>& px) {
  std::vector<uint8_t> r;
  put32(r, uint32_t(w));
  put32(r, uint32_t(h));
  put_codec(r, px, w);
  return r;
}
// Squares as (picture index, value) pairs, row by row from the bottom.
inline std::vector<uint8_t> map_record(int w, int h, const std::vector<std::pair<int32_t, uint32_t>>& squares) {
  std::vector<uint8_t> r;
  put32(r, uint32_t(w));
  put32(r, uint32_t(h));
  for (auto [p, v] : squares) {
    put32(r, uint32_t(p));
    put32(r, v);
  }
  return r;
}
struct SpriteHead {
  int32_t phases = 1, directions = 1, still = 1;
  int w = 32, h = 32;
  int32_t time = 55, level = 1000;
  double steps = 8.0;
};
// The number of images is not compared with phases or directions, so a test can write a head that
// promises more images than follow.
inline std::vector<uint8_t> sprite_record(const SpriteHead& s, const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> r;
  put32(r, uint32_t(s.phases));
  put32(r, uint32_t(s.directions));
  put32(r, uint32_t(s.still));
  put16(r, uint32_t(s.w));
  put16(r, uint32_t(s.h));
  put32(r, uint32_t(s.time));
  put32(r, uint32_t(s.level));
  // The double goes out as its raw bits, low half first: 8.0 is 0x4020000000000000, so four zero
  // bytes come before 00 00 20 40.
  uint64_t bits;
  std::memcpy(&bits, &s.steps, 8);
  put32(r, uint32_t(bits));
  put32(r, uint32_t(bits >> 32));
  for (const auto& px : images) put_codec(r, px, s.w);
  return r;
}

inline std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// A failed build is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the image comes back either way.
inline ProgramImage built(const std::string& source) {
  ProgramImage img;
  SourceError err;
  EXPECT_TRUE(build_program(source, "test.vsrc", img, err)) << err.text();
  return img;
}

// An engine over a container that lives as long as the engine.
struct LoadedEngine {
  // Declared before engine so that it is destroyed after it: compressed pictures read their codec
  // bytes only when first used.
  std::vector<uint8_t> bytes;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();

  explicit LoadedEngine(const ProgramImage& img) {
    bytes = write_image(img, kDefaultScrambleKey);
    expect_decompiles_alike(bytes, kDefaultScrambleKey);
    Engine& e = *engine;
    select_language(e.rt.language, kDefaultLanguageRow);
    EXPECT_EQ(open_container(bytes.data(), bytes.size(), e.rt.container), ContainerStatus::ok);
    load_program(e);
  }
  // Runs before the members are destroyed. A picture never decoded still counts kContainerMark on
  // top of its references, so the last reference alone would not free it.
  ~LoadedEngine() { drop_container_marks(*engine); }
  Engine& operator*() { return *engine; }
  Engine* operator->() { return engine.get(); }
};

}  // namespace velmo::test

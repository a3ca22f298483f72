// Flood fill by spans. Seeds wait on a heap stack, so a region as large as the board
// fills at the same call depth as a single pixel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"

namespace velmo {
namespace {

// The first index in [i, end) whose byte equals `t` (want_equal) or differs from it,
// else `end`; eight bytes at a time.
int32_t scan(const uint8_t* p, int32_t i, int32_t end, uint8_t t, bool want_equal) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull, spread = t * ones;
  while (i + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t x = w ^ spread;  // zero bytes where the byte is t
    const uint64_t hit = want_equal ? (x - ones) & ~x & highs : x;
    if (hit) return i + __builtin_ctzll(hit) / 8;
    i += 8;
  }
#endif
  while (i < end && (p[i] == t) != want_equal) ++i;
  return i;
}

}  // namespace

void draw_flood(Canvas& c, int64_t x, int64_t y, uint8_t colour) {
  if (!c.pixels || x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  const size_t w = size_t(c.w);
  const uint8_t target = c.pixels[size_t(y) * w + size_t(x)];
  if (target == colour) return;
  struct Seed {
    int32_t x, y;
  };
  std::vector<Seed> seeds{{int32_t(x), int32_t(y)}};
  // Pushes the start of every run of the target colour in row `row`, columns x0..x1.
  const auto seed_row = [&](int32_t row, int32_t x0, int32_t x1) {
    if (row < 0 || row >= c.h) return;
    const uint8_t* p = c.pixels + size_t(row) * w;
    for (int32_t i = scan(p, x0, x1 + 1, target, true); i <= x1; i = scan(p, i, x1 + 1, target, true)) {
      seeds.push_back({i, row});
      i = scan(p, i, x1 + 1, target, false);
    }
  };
  while (!seeds.empty()) {
    const Seed s = seeds.back();
    seeds.pop_back();
    uint8_t* p = c.pixels + size_t(s.y) * w;
    if (p[s.x] != target) continue;  // filled since it was pushed
    int32_t left = s.x, right = s.x;
    while (left > 0 && p[left - 1] == target) --left;
    right = scan(p, right, c.w, target, false) - 1;
    std::memset(p + left, colour, size_t(right - left + 1));
    if (c.frame) mark_squares_dirty(*c.frame, left / 32, s.y / 32, right / 32, s.y / 32);
    seed_row(s.y - 1, left, right);
    seed_row(s.y + 1, left, right);
  }
}

}  // namespace velmo

// Flood fill by spans. Seeds wait on a heap stack, so a region as large as the board
// fills at the same call depth as a single pixel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"

namespace velmo {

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
    for (int32_t i = x0; i <= x1; ++i) {
      if (p[i] != target) continue;
      seeds.push_back({i, row});
      while (i <= x1 && p[i] == target) ++i;
    }
  };
  while (!seeds.empty()) {
    const Seed s = seeds.back();
    seeds.pop_back();
    uint8_t* p = c.pixels + size_t(s.y) * w;
    if (p[s.x] != target) continue;  // filled since it was pushed
    int32_t left = s.x, right = s.x;
    while (left > 0 && p[left - 1] == target) --left;
    while (right + 1 < c.w && p[right + 1] == target) ++right;
    std::memset(p + left, colour, size_t(right - left + 1));
    if (c.frame) mark_squares_dirty(*c.frame, left / 32, s.y / 32, right / 32, s.y / 32);
    seed_row(s.y - 1, left, right);
    seed_row(s.y + 1, left, right);
  }
}

}  // namespace velmo

// Flood fill by spans. Runs of the old colour wait on a heap stack, so a region as large as
// the board fills at the same call depth as a single pixel.
//
// A waiting run remembers how far it was seen and the span it was found from, so that
// filling it neither scans its own row again nor the part of the row it came from that
// that span has just filled: every pixel of a plain region is read about once and written
// once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"

namespace velmo {
namespace {

// The first index in [i, end) whose byte equals `t` (want_equal) or differs from it,
// else `end`: 64 bytes at a time where SSE2 is there, else eight.
int32_t scan(const uint8_t* p, int32_t i, int32_t end, uint8_t t, bool want_equal) {
#if defined(__SSE2__)
  const __m128i spread = _mm_set1_epi8(char(t));
  // Mask bits set where the byte is (want_equal) or is not `t`.
  const auto hits = [&](const uint8_t* q) {
    const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), spread));
    return uint32_t(want_equal ? m : ~m & 0xFFFF);
  };
  while (i + 64 <= end) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), spread);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), spread);
    const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)), spread);
    const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)), spread);
    const int any = want_equal ? _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))
                               : _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) ^ 0xFFFF;
    if (any) break;
    i += 64;
  }
  for (; i + 16 <= end; i += 16)
    if (const uint32_t m = hits(p + i)) return i + __builtin_ctz(m);
#elif __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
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

// The first index of the run of `t` that ends at i (p[i] == t), looking no further left
// than 0.
int32_t run_start(const uint8_t* p, int32_t i, uint8_t t) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t spread = t * 0x0101010101010101ull;
  while (i >= 8) {
    uint64_t w;
    std::memcpy(&w, p + i - 8, 8);
    if (const uint64_t x = w ^ spread) return i - __builtin_clzll(x) / 8;  // after the last byte that differs
    i -= 8;
  }
#endif
  while (i > 0 && p[i - 1] == t) --i;
  return i;
}

struct Run {
  int32_t x0, x1, y;           // pixels x0..x1 of row y had the old colour when seen
  int32_t from0, from1;        // the span of the row it was found from (y - dir), filled by then
  int8_t dir;                  // +1: found from the row below it, -1: from the row above
  bool open_left, open_right;  // the run may go on past x0 (x1): it was seen only that far
};

}  // namespace

void draw_flood(Canvas& c, int64_t x, int64_t y, uint8_t colour) {
  if (!c.pixels || x < 0 || y < 0 || x >= c.w || y >= c.h) return;
  const size_t w = size_t(c.w);
  const uint8_t target = c.pixels[size_t(y) * w + size_t(x)];
  if (target == colour) return;
  std::vector<Run> runs;
  // Every run of the old colour in row `row`, columns a..b, found from span `from` of the
  // row `row - dir`.
  const auto seek = [&](int32_t row, int32_t a, int32_t b, int32_t from0, int32_t from1, int8_t dir) {
    if (row < 0 || row >= c.h || a > b) return;
    const uint8_t* p = c.pixels + size_t(row) * w;
    for (int32_t i = scan(p, a, b + 1, target, true); i <= b; i = scan(p, i, b + 1, target, true)) {
      const int32_t j = scan(p, i, b + 1, target, false);
      runs.push_back({i, j - 1, row, from0, from1, dir, i == a, j == b + 1});
      i = j;
    }
  };
  runs.push_back({int32_t(x), int32_t(x), int32_t(y), 0, -1, 1, true, true});
  while (!runs.empty()) {
    const Run r = runs.back();
    runs.pop_back();
    uint8_t* p = c.pixels + size_t(r.y) * w;
    // A fill reaching any pixel of the run fills all of it, so one pixel tells.
    if (p[r.x0] != target) continue;
    const int32_t left = r.open_left ? run_start(p, r.x0, target) : r.x0;
    const int32_t right = r.open_right ? scan(p, r.x1 + 1, c.w, target, false) - 1 : r.x1;
    std::memset(p + left, colour, size_t(right - left + 1));
    if (c.frame) mark_squares_dirty(*c.frame, left / 32, r.y / 32, right / 32, r.y / 32);
    // Onward in full; back towards the row it came from only beyond the span it came from.
    seek(r.y + r.dir, left, right, left, right, r.dir);
    const int32_t back = r.y - r.dir;
    if (r.from0 > r.from1) {
      seek(back, left, right, left, right, int8_t(-r.dir));
    } else {
      seek(back, left, std::min(right, r.from0 - 1), left, right, int8_t(-r.dir));
      seek(back, std::max(left, r.from1 + 1), right, left, right, int8_t(-r.dir));
    }
  }
}

}  // namespace velmo

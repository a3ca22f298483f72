// The painting shapes. Each follows a fixed pixel rule (the same pixels on every machine),
// clips every pixel to the canvas and marks the squares it may have touched.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"

namespace velmo {
namespace {

// Paints dots, lines, boxes, circles, discs, spheres and triangles into a canvas of one byte per
// pixel. Shapes mark the squares they cover through mark_box and write pixels through put, span or
// a row callback. Dots are the shared base: dot_rows produces clipped rows that pen_dot fills flat
// and draw_sphere shades, and lines and boxes finish with pen_dot for round ends and corners.
// Clipping happens in 64-bit signed coordinates, before a value is used as an index.
int64_t floor_div32(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

// Squares covering the pixel box (x0, y0)-(x1, y1), inclusive, clamped to the board.
void mark_box(Canvas& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (!c.frame) return;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A box wholly off the board must leave here, since clamping it would produce a reversed range.
  // Pixels -5..70 become 0..70 and mark squares 0 to 2.
  if (x1 < 0 || y1 < 0 || x0 >= c.w || y0 >= c.h) return;
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, c.w - 1);
  y1 = std::min<int64_t>(y1, c.h - 1);
  mark_squares_dirty(*c.frame, int(floor_div32(x0)), int(floor_div32(y0)), int(floor_div32(x1)),
                     int(floor_div32(y1)));
}

inline bool on(const Canvas& c, int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < c.w && y < c.h; }
inline void put(Canvas& c, int64_t x, int64_t y, uint8_t colour) {
  if (on(c, x, y)) c.pixels[size_t(y) * size_t(c.w) + size_t(x)] = colour;
}
// Columns x0..x1 of row y, clipped.
void span(Canvas& c, int64_t y, int64_t x0, int64_t x1, uint8_t colour) {
  if (y < 0 || y >= c.h) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, c.w - 1);
  if (x0 > x1) return;
  std::memset(c.pixels + size_t(y) * size_t(c.w) + size_t(x0), colour, size_t(x1 - x0 + 1));
}

int64_t clamp_width(int64_t n) { return std::min<int64_t>(n, kMaxPenWidth); }

// The small pens as rows: (dy, first dx, last dx).
struct PenRow {
  int8_t dy, dx0, dx1;
};
struct Pen {
  PenRow rows[9];
  int count;
};
// Indexed by width, so entry 0 is an empty placeholder. Width n reaches (n - 1) / 2 back and n / 2
// forward, which puts the extra pixel of an even width on the positive side: width 4 covers -1..2.
const Pen kPens[10] = {
    {{}, 0},
    {{{0, 0, 0}}, 1},
    {{{0, 0, 1}, {1, 0, 1}}, 2},
    {{{-1, -1, 1}, {0, -1, 1}, {1, -1, 1}}, 3},
    {{{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}, {2, 0, 1}}, 4},
    {{{-2, -1, 1}, {-1, -2, 2}, {0, -2, 2}, {1, -2, 2}, {2, -1, 1}}, 5},
    {{{-2, -1, 2}, {-1, -2, 3}, {0, -2, 3}, {1, -2, 3}, {2, -2, 3}, {3, -1, 2}}, 6},
    {{{-3, -1, 1}, {-2, -2, 2}, {-1, -3, 3}, {0, -3, 3}, {1, -3, 3}, {2, -2, 2}, {3, -1, 1}}, 7},
    {{{-3, -1, 2}, {-2, -2, 3}, {-1, -3, 4}, {0, -3, 4}, {1, -3, 4}, {2, -3, 4}, {3, -2, 3}, {4, -1, 2}}, 8},
    {{{-4, -2, 2}, {-3, -3, 3}, {-2, -4, 4}, {-1, -4, 4}, {0, -4, 4}, {1, -4, 4}, {2, -4, 4}, {3, -3, 3},
      {4, -2, 2}},
     9},
};

// Largest k >= 0 with 4k^2 <= rem (rem >= 0).
int64_t half_chord(int64_t rem) {
  // The square root is an estimate; the two loops correct it in either direction with exact
  // integers. For rem 99 the result is 4, as 4 * 25 exceeds 99.
  int64_t k = int64_t(std::sqrt(double(rem)) / 2);
  while (k > 0 && 4 * k * k > rem) --k;
  while (4 * (k + 1) * (k + 1) <= rem) ++k;
  return k;
}

// Calls row(y, x0, x1) for every clipped row of the dot of width n (1..20000) at (x, y),
// and marks its squares.
template <class Row>
void dot_rows(Canvas& c, int64_t x, int64_t y, int64_t n, Row row) {
  if (n <= 9) {
    const Pen& p = kPens[n];
    for (int i = 0; i < p.count; ++i) {
      const int64_t py = y + p.rows[i].dy;
      int64_t x0 = x + p.rows[i].dx0, x1 = x + p.rows[i].dx1;
      if (py < 0 || py >= c.h) continue;
      x0 = std::max<int64_t>(x0, 0);
      x1 = std::min<int64_t>(x1, c.w - 1);
      if (x0 > x1) continue;
      mark_box(c, x0, py, x1, py);
      row(py, x0, x1);
    }
    return;
  }
  // A pixel belongs to the dot when (2dx)^2 + (2dy)^2 <= n^2, doubled to stay in integers. For n =
  // 10 the middle row gives k = 5, and lo_x trims -5..5 to -4..5, exactly 10 pixels.
  const int64_t lo_x = x - (n - 1) / 2, hi_x = x + n / 2, lo_y = y - (n - 1) / 2, hi_y = y + n / 2;
  mark_box(c, lo_x, lo_y, hi_x, hi_y);
  const int64_t y0 = std::max<int64_t>(lo_y, 0), y1 = std::min<int64_t>(hi_y, c.h - 1);
  for (int64_t py = y0; py <= y1; ++py) {
    const int64_t rem = n * n - 4 * (py - y) * (py - y);
    if (rem < 0) continue;
    const int64_t k = half_chord(rem);
    int64_t x0 = std::max({x - k, lo_x, int64_t(0)}), x1 = std::min({x + k, hi_x, int64_t(c.w) - 1});
    // The callback receives columns already clipped; draw_sphere relies on that when it writes to
    // the row without checks.
    if (x0 <= x1) row(py, x0, x1);
  }
}

constexpr int64_t kExactSkip = int64_t(1) << 22;

// Runs of a thick line: `count` steps from (a, pos) along the major axis, the minor
// coordinate being truncate(pos + 0.5); `major_x` says which axis is major, `dir` +1 or
// -1 along it, `slope` the minor step. Steps off the canvas are skipped without painting.
void run(Canvas& c, bool major_x, int64_t a, double pos, int64_t count, int dir, double slope, uint8_t colour) {
  const int64_t limit = major_x ? c.w : c.h;
  int64_t t = 0;
  // Skip straight to the first step on the canvas along the major axis.
  if (dir > 0 && a < 0) t = -a;
  if (dir < 0 && a >= limit) t = a - (limit - 1);
  if (t >= count) return;
  if (t > 0) {
    a += dir * t;
    // Short approaches repeat the additions, so the minor coordinate is the one a walk
    // along the whole line reaches; only very long ones are jumped in one step.
    if (t <= kExactSkip)
      for (int64_t i = 0; i < t; ++i) pos += slope;
    else
      pos += slope * double(t);
  }
  for (; t < count; ++t) {
    if (a < 0 || a >= limit) return;
    // Truncation goes toward zero, so positions between -1.5 and 0.5 land on 0. The minor
    // coordinate has not been clipped yet; put does that.
    const int64_t b = int64_t(std::trunc(pos + 0.5));
    if (major_x)
      put(c, a, b, colour);
    else
      put(c, b, a, colour);
    a += dir;
    pos += slope;
  }
}

// Number of parallel runs that give thickness n measured across a slanted line: n = 10 at 45
// degrees needs trunc(14.14 + 0.4) = 14.
int64_t run_count(int64_t n, double slope) {
  const double c = std::trunc(double(n) * std::sqrt(slope * slope + 1) + 0.4);
  return c >= 0 ? int64_t(c) : 0;
}

}  // namespace

void pen_dot(Canvas& c, int64_t x, int64_t y, int64_t width, uint8_t colour) {
  if (width <= 0 || !c.pixels) return;
  dot_rows(c, x, y, clamp_width(width), [&](int64_t py, int64_t x0, int64_t x1) { span(c, py, x0, x1, colour); });
}

// Covers the line with parallel runs along its longer axis, then rounds both ends with dots.
// Ordering the ends by x first leaves two cases, falling and rising y, each with a flat and a
// steep form.
void draw_line(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width, uint8_t colour) {
  if (width <= 0 || !c.pixels) return;
  const int64_t n = clamp_width(width);
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int64_t dx = x2 - x1, half = n / 2;
  if (dx != 0 || y1 != y2) {
    if (y2 < y1) {
      mark_box(c, x1 - half - 1, y2 - half - 1, x2 + half + 1, y1 + half + 1);
      const int64_t dy = y1 - y2;
      const double s = double(dy) / double(dx), v = double(dx) / double(dy);
      if (dy < dx) {
        const int64_t cnt = run_count(n, s);
        for (int64_t k = 0; k < cnt; ++k) {
          // Shifts the start of run k along the major axis, so that the ends of the runs lie
          // roughly square to the line. With s = 0.5, cnt = 5 and x1 = 100, run 0 starts at 99; r
          // then moves the minor coordinate to match, which keeps the run on its own parallel.
          const int64_t j = int64_t(std::trunc(double(x1) - s * ((double(cnt) - 2) * 0.5 - double(k)) * 0.7));
          const double r = s * double(x1 - j) + double(y1 - (cnt - 1) / 2 + k);
          run(c, true, j, r, dx, 1, -s, colour);
        }
      } else {
        const int64_t cnt = run_count(n, v);
        for (int64_t k = 0; k < cnt; ++k) {
          const int64_t j = int64_t(std::trunc(double(y1) - v * ((double(cnt) - 2) * 0.5 - double(k)) * 0.7));
          const double r = v * double(y1 - j) + double(x1 - (cnt - 1) / 2 + k);
          run(c, false, j, r, dy, -1, v, colour);
        }
      }
    } else {
      mark_box(c, x1 - half - 1, y1 - half - 1, x2 + half + 1, y2 + half + 1);
      const int64_t dy = y2 - y1;
      // Either slope may divide by zero and become infinite, but not both, as the ends differ. The
      // test dy < dx picks the one with the nonzero divisor.
      const double s = double(dy) / double(dx), v = double(dx) / double(dy);
      if (dy < dx) {
        const int64_t cnt = run_count(n, s);
        int64_t q = (cnt + 1) / 2;
        for (int64_t k = 0; k < cnt; ++k, --q) {
          const int64_t j = int64_t(std::trunc(double(x1) + s * double(q) * 0.7 + 0.5));
          const double t = s * double(j - x1) + double(y1 - (cnt - 1) / 2 + k);
          run(c, true, j, t, dx, 1, s, colour);
        }
      } else {
        const int64_t cnt = run_count(n, v);
        int64_t q = (cnt + 1) / 2;
        for (int64_t k = 0; k < cnt; ++k, --q) {
          const int64_t j = int64_t(std::trunc(double(y1) + v * double(q) * 0.7 + 0.5));
          const double u = v * double(j - y1) + double(x1 - (cnt - 1) / 2 + k);
          run(c, false, j, u, dy, 1, v, colour);
        }
      }
    }
  }
  pen_dot(c, x1, y1, n, colour);
  pen_dot(c, x2, y2, n, colour);
}

void draw_box(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width, uint8_t colour) {
  if (width <= 0 || !c.pixels) return;
  const int64_t n = clamp_width(width);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  mark_box(c, x1 - n / 2 - 1, y1 - n / 2 - 1, x2 + n / 2 + 1, y2 + n / 2 + 1);
  for (const int64_t y : {y1, y2}) {
    const int64_t first = y - (n - 1) / 2;
    for (int64_t r = std::max<int64_t>(first, 0); r < first + n && r < c.h; ++r) span(c, r, x1, x2, colour);
  }
  for (const int64_t x : {x1, x2}) {
    const int64_t first = x - (n - 1) / 2;
    const int64_t r0 = std::max<int64_t>(y1, 0), r1 = std::min<int64_t>(y2, c.h - 1);
    for (int64_t r = r0; r <= r1; ++r) span(c, r, first, first + n - 1, colour);
  }
  pen_dot(c, x1, y1, n, colour);
  pen_dot(c, x2, y1, n, colour);
  pen_dot(c, x1, y2, n, colour);
  pen_dot(c, x2, y2, n, colour);
}

// The second corner is excluded, so 0 and 32 paint columns 0 to 31, one square, and equal edges
// paint nothing. That is why clamping goes to w and h, not to w - 1 and h - 1.
void draw_fill_box(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour) {
  if (!c.pixels) return;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 = std::clamp<int64_t>(x1, 0, c.w);
  x2 = std::clamp<int64_t>(x2, 0, c.w);
  y1 = std::clamp<int64_t>(y1, 0, c.h);
  y2 = std::clamp<int64_t>(y2, 0, c.h);
  if (x1 == x2 || y1 == y2) return;
  mark_box(c, x1, y1, x2 - 1, y2 - 1);
  for (int64_t y = y1; y < y2; ++y)
    std::memset(c.pixels + size_t(y) * size_t(c.w) + size_t(x1), colour, size_t(x2 - x1));
}

// Paints a ring as circles 0.7 pixels apart, from the inner radius r0 outward over the thickness
// t. Radius 1 with thickness 3 gives d = 64, t = 2.6 and r0 = 30.7, hence passes at 30.7, 31.4,
// 32.1 and 32.8.
void draw_circle(Canvas& c, int64_t x, int64_t y, double radius, double thickness, uint8_t colour) {
  if (!c.pixels) return;
  const double d = std::trunc((radius * 32 + 0.2) * 2);
  const double h = thickness - 0.4;
  double r0 = d / 2 - h / 2, t = h;
  // Small rings have no room for their inner radius. Raising it to 0.5 takes the same amount off
  // t, so the outer edge r0 + t stays where it was.
  if (r0 < 0.5) {
    t = h + (r0 - 0.5);
    r0 = 0.5;
  }
  const auto whole = [](double v) {
    const double r = std::nearbyint(v);
    return r >= -9e15 && r <= 9e15 ? int64_t(r) : (r < 0 ? int64_t(-9e15) : int64_t(9e15));
  };
  if (!(r0 + t == r0 + t)) return;  // NaN sizes paint and mark nothing
  mark_box(c, whole(double(x) - r0 - t), whole(double(y) - r0 - t), whole(double(x) + r0 + t),
           whole(double(y) + r0 + t));
  if (!(t > 0)) return;
  // Only radii between the nearest and the farthest board pixel can reach the board, and
  // only offsets k that put some coordinate of the eight points on it.
  const auto span_to = [](int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? double(lo - v) : v > hi ? double(v - hi) : 0.0;
  };
  const double near_x = span_to(x, 0, c.w - 1), near_y = span_to(y, 0, c.h - 1);
  const double far_x = double(std::max<int64_t>(std::abs(x), std::abs(x - c.w))),
               far_y = double(std::max<int64_t>(std::abs(y), std::abs(y - c.h)));
  const double near = std::sqrt(near_x * near_x + near_y * near_y) - 2;
  const double reach = std::sqrt(far_x * far_x + far_y * far_y) + 2;
  struct Range {
    int64_t lo, hi;
  };
  // Offsets k that keep x - k, x + k, y - k and y + k on the board, in this order. With x = 100
  // and w = 640 the first range is -539..100.
  const Range ranges[4] = {{x - (c.w - 1), x}, {-x, c.w - 1 - x}, {y - (c.h - 1), y}, {-y, c.h - 1 - y}};
  int64_t m = 0;  // passes skipped while the ring is still short of the board
  if (near > r0) m = int64_t((near - r0) / 0.7);
  for (double r = r0 + 0.7 * double(m), left = t - 0.7 * double(m); left > 0 && r <= reach; r += 0.7, left -= 0.7) {
    // k covers one eighth of the circle; 0.72 is a little over 1 / sqrt(2), so the mirrored
    // eighths meet on the diagonals. Radius 31.7 gives 23.
    const int64_t top = int64_t(std::trunc(r * 0.72 + 0.8));
    int64_t done_lo = 1, done_hi = 0;  // the last range painted, so overlaps paint once
    for (const Range& g : ranges) {
      const int64_t lo = std::max<int64_t>(g.lo, 0), hi = std::min<int64_t>(g.hi, top);
      for (int64_t k = lo; k <= hi; ++k) {
        if (k >= done_lo && k <= done_hi) continue;
        const double f2 = std::sqrt(r * r - double(k) * double(k)) + 0.5;
        if (!(f2 == f2)) continue;  // k beyond the radius: no point
        const int64_t f = int64_t(std::trunc(f2));
        put(c, x + k, y + f, colour);
        put(c, x - k, y + f, colour);
        put(c, x + k, y - f, colour);
        put(c, x - k, y - f, colour);
        put(c, x + f, y + k, colour);
        put(c, x - f, y + k, colour);
        put(c, x + f, y - k, colour);
        put(c, x - f, y - k, colour);
      }
      done_lo = lo;
      done_hi = hi;
    }
  }
}

namespace {
// Radius in squares to diameter in pixels: 0.5 gives 32. NaN and sizes that round below 1 give 0,
// which paints nothing, and the cap keeps dot_rows within its range.
int64_t diameter(double radius) {
  const double n = std::nearbyint(radius * 64);
  if (!(n >= 1)) return 0;
  return n > kMaxPenWidth ? kMaxPenWidth : int64_t(n);
}
}  // namespace

void draw_disc(Canvas& c, int64_t x, int64_t y, double radius, uint8_t colour) {
  pen_dot(c, x, y, diameter(radius), colour);
}

// Shades run from c to the end of its group, then 223. Groups below 212 hold six colours starting
// at 2, 8, 14 and so on: c = 2 yields 2..7 and 223, c = 7 yields 7 and 223. From 212 up the ramp
// runs straight through to 223.
std::vector<uint8_t> sphere_shades(uint8_t c) {
  const int m = c < 212 ? 7 - ((c + 4) % 6) : 224 - c;
  std::vector<uint8_t> shades;
  for (int i = 0; i < m - 1; ++i) shades.push_back(uint8_t(c + i));
  shades.push_back(223);
  return shades;
}

void draw_sphere(Canvas& c, int64_t x, int64_t y, double radius, uint8_t colour) {
  const int64_t n = diameter(radius);
  if (n < 1 || !c.pixels || colour < 2 || colour > 223) return;
  const std::vector<uint8_t> shades = sphere_shades(colour);
  const int64_t m = int64_t(shades.size());
  const int64_t lx = x - n / 4, ly = y + n / 4;
  dot_rows(c, x, y, n, [&](int64_t py, int64_t x0, int64_t x1) {
    uint8_t* row = c.pixels + size_t(py) * size_t(c.w);
    const double ddy = double(2 * py - 2 * ly);
    for (int64_t px = x0; px <= x1; ++px) {
      const double ddx = double(2 * px - 2 * lx);
      const double d = std::sqrt(ddy * ddy + ddx * ddx);
      // Counts quarter steps of shade from the highlight, which sits up and left of the centre. a
      // / 4 picks the shade; the remainder is dithered by pixel parity, moving one, two or three
      // pixels of every four one shade on.
      const int64_t a = int64_t(std::trunc(d * double(m) * 2.2 / double(n)));
      int64_t level = a / 4;
      const bool odd_x = px & 1, odd_y = py & 1;
      switch (a % 4) {
        case 1: level += odd_x && odd_y; break;
        case 2: level += odd_x != odd_y; break;
        case 3: level += odd_x || odd_y; break;
        default: break;
      }
      // The cap is needed at the edge opposite the highlight: for n = 64 and m = 7, a reaches 26
      // there, and dithering can raise level 6 to 7.
      row[px] = shades[size_t(std::min(level, m - 1))];
    }
  });
}

void draw_triangle(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3,
                   uint8_t colour) {
  if (!c.pixels) return;
  if (y2 < y1) {
    std::swap(y1, y2);
    std::swap(x1, x2);
  }
  if (y3 < y2) {
    std::swap(y2, y3);
    std::swap(x2, x3);
  }
  if (y2 < y1) {
    std::swap(y1, y2);
    std::swap(x1, x2);
  }
  mark_box(c, std::min({x1, x2, x3}), y1, std::max({x1, x2, x3}), y3);
  using Wide = __int128;  // products of two 33-bit differences
  const int64_t i0 = std::max<int64_t>(y1, 0), i1 = std::min<int64_t>(y3, c.h - 1);
  for (int64_t i = i0; i <= i1; ++i) {
    int64_t xa, xb;
    // A flat edge between corners 2 and 3 has no height to divide by, so its row joins them
    // directly. In the other branch the divisors used are above zero.
    if (i >= y2 && y2 == y3) {
      xa = x3;
      xb = x2;
    } else {
      // xa follows the long edge 1-3, xb follows 1-2 and then 2-3. Corners (0, 0), (32, 0) and (0,
      // 32) give columns 0 to 16 in row 16.
      xa = int64_t(x1 + Wide(x3 - x1) * (i - y1) / (y3 - y1));
      if (i < y2)
        xb = int64_t(x1 + Wide(x2 - x1) * (i - y1) / (y2 - y1));
      else
        xb = int64_t(x2 + Wide(i - y2) * (x3 - x2) / (y3 - y2));
    }
    if (xa > xb) std::swap(xa, xb);
    span(c, i, xa, xb, colour);
  }
}

}  // namespace velmo

// The painting shapes against small hand-computed images, clipping at every edge, the
// flood fill's call depth, dirty marking and the colour functions.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/sprite_file.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

using Points = std::set<std::pair<int, int>>;

// A canvas over a buffer with guard bytes on both sides that nothing may touch.
struct TestCanvas {
  // Guard width in bytes on each side of the pixels. A stray write is noticed only within these
  // 4096 bytes, which on a canvas 64 pixels wide means 64 rows.
  static constexpr size_t kGuard = 4096;
  std::vector<uint8_t> buf;
  Canvas c;
  // buf is declared before c, so it exists when c is pointed into it. A copied TestCanvas would
  // still point at the first one's buffer, so pass it by reference.
  TestCanvas(int w, int h, uint8_t fill = 223) : buf(size_t(w) * size_t(h) + 2 * kGuard, 77) {
    std::fill(buf.begin() + kGuard, buf.end() - kGuard, fill);
    // The last member is the frame. It stays null unless a test tracks dirty squares.
    c = {buf.data() + kGuard, w, h, nullptr};
  }
  uint8_t at(int x, int y) const { return c.pixels[size_t(y) * size_t(c.w) + size_t(x)]; }
  // Goes by colour alone, so asking for the fill colour returns the pixels that still hold it.
  Points painted(uint8_t colour) const {
    Points p;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if (at(x, y) == colour) p.insert({x, y});
    return p;
  }
  // One loop walks both guards, i from the front and size - 1 - i from the back. A stray write of
  // 77 itself would go unseen, so shapes here use other colours.
  bool guards_intact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (buf[i] != 77 || buf[buf.size() - 1 - i] != 77) return false;
    return true;
  }
};

// Both corners are included: rect(9, 9, 21, 11) is 13 x 3 pixels. Reversed corners give an empty
// set.
Points rect(int x0, int y0, int x1, int y1) {
  Points p;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) p.insert({x, y});
  return p;
}
Points minus(Points a, const Points& b) {
  for (auto& q : b) a.erase(q);
  return a;
}

// Rows drawn as text, top row first: '#' painted.
Points art(int x0, int y_top, std::vector<const char*> rows) {
  // Row r lies at y_top - r because y grows upward. In art(15, 22, ...) the '#' at index 5 of the
  // first row is the point (20, 22).
  Points p;
  for (size_t r = 0; r < rows.size(); ++r)
    for (int i = 0; rows[r][i]; ++i)
      if (rows[r][i] == '#') p.insert({x0 + i, y_top - int(r)});
  return p;
}

// An even width has no middle pixel, so the dot reaches one further right and up: width 4 spans
// -1..2 around its point, while width 9 spans -4..4.
TEST(PenDot, SmallPensAndDiscs) {
  struct Case {
    int n;
    Points want;
  };
  // Dots at (20, 20); art rows are given from the top (dy highest) down, from dx = -5.
  const std::vector<Case> cases = {
      {1, {{20, 20}}},
      {2, {{20, 20}, {21, 20}, {20, 21}, {21, 21}}},
      {4, art(15, 22, {".....##...", "....####..", "....####..", ".....##..."})},
      {9, art(15, 24, {"...#####..", "..#######.", ".#########", ".#########", ".#########", ".#########",
                       ".#########", "..#######.", "...#####.."})},
      // Width 10: dx^2 + dy^2 <= 25 inside dx, dy in -4..5.
      {10, art(15, 25, {".....#.....", "..#######..", ".#########.", ".#########.", ".#########.",
                        ".##########", ".#########.", ".#########.", ".#########.", "..#######.."})},
  };
  for (const Case& k : cases) {
    TestCanvas t(40, 40);
    pen_dot(t.c, 20, 20, k.n, 2);
    EXPECT_EQ(t.painted(2), k.want) << "width " << k.n;
  }
  TestCanvas t(40, 40);
  pen_dot(t.c, 20, 20, 0, 2);
  pen_dot(t.c, 20, 20, -3, 2);
  EXPECT_TRUE(t.painted(2).empty());
}

// A pen of width 3 adds one pixel all round, so the ends 10 and 20 reach 9 and 21, and row 10
// grows to rows 9 to 11.
TEST(Line, WidthThreeHorizontalCoversColumnsNineToTwentyOne) {
  TestCanvas t(40, 40);
  draw_line(t.c, 10, 10, 20, 10, 3, 2);
  EXPECT_EQ(t.painted(2), rect(9, 9, 21, 11));
}

// With no length there is no slope to divide by, yet the 3 x 3 dot must still appear.
TEST(Line, BothEndsEqualPaintsTheDotOnly) {
  TestCanvas t(40, 40);
  draw_line(t.c, 10, 10, 10, 10, 3, 2);
  EXPECT_EQ(t.painted(2), rect(9, 9, 11, 11));
}

// The slope is 1/2 and halves round up, so columns 10 to 13 start at y = 10, 11, 11, 12, each two
// pixels tall. The 2 x 2 dots at the ends then add (11, 10) and the four pixels from (14, 12).
TEST(Line, RisingAndFallingThickLines) {
  TestCanvas rising(40, 40);
  draw_line(rising.c, 10, 10, 14, 12, 2, 2);
  EXPECT_EQ(rising.painted(2), (Points{{10, 10}, {11, 11}, {12, 11}, {13, 12}, {10, 11}, {11, 12}, {12, 12},
                                       {13, 13}, {11, 10}, {14, 12}, {15, 12}, {14, 13}, {15, 13}}));
  // The same line given from its other end is the same line.
  TestCanvas back(40, 40);
  draw_line(back.c, 14, 12, 10, 10, 2, 2);
  EXPECT_EQ(back.painted(2), rising.painted(2));

  // Falling, the columns start at 12, 12, 11, 11, since 11.5 and 10.5 also round up. The first dot
  // lies wholly inside the body here.
  TestCanvas falling(40, 40);
  draw_line(falling.c, 10, 12, 14, 10, 2, 2);
  EXPECT_EQ(falling.painted(2), (Points{{10, 12}, {11, 12}, {12, 11}, {13, 11}, {10, 13}, {11, 13}, {12, 12},
                                        {13, 12}, {14, 10}, {15, 10}, {14, 11}, {15, 11}}));
}

// When the line is steeper than 45 degrees the roles swap: it steps by row and is two pixels wide
// in x. Rising, rows 10 to 13 start at x = 10, 10, 11, 11 (10.5 rounds up), and the end dot adds
// four pixels.
TEST(Line, SteepRisingAndFallingThickLines) {
  TestCanvas rising(40, 40);
  draw_line(rising.c, 10, 10, 11, 14, 2, 2);
  EXPECT_EQ(rising.painted(2), (Points{{10, 10}, {10, 11}, {11, 12}, {11, 13}, {11, 10}, {11, 11}, {12, 12},
                                       {12, 13}, {11, 14}, {12, 14}, {11, 15}, {12, 15}}));
  TestCanvas falling(40, 40);
  draw_line(falling.c, 10, 14, 11, 10, 2, 2);
  EXPECT_EQ(falling.painted(2), (Points{{10, 14}, {10, 13}, {11, 12}, {11, 11}, {11, 14}, {11, 13}, {12, 12},
                                        {12, 11}, {10, 15}, {11, 15}, {11, 10}, {12, 10}}));
}

// A line starting off the board paints what the same line drawn on a board wide enough
// to hold it paints there.
TEST(Line, StartingOffTheBoardPaintsWhatTheWholeLinePaints) {
  struct Case {
    int64_t x1, y1, x2, y2, w;
  };
  const Case cases[] = {{-300, -70, 50, 30, 3}, {-1000, 37, 60, 2, 1}, {20, -500, 25, 40, 4}, {5, 900, 30, 1, 2},
                        {-77, 200, 63, -20, 5}};
  for (const Case& k : cases) {
    TestCanvas small(64, 48);
    draw_line(small.c, k.x1, k.y1, k.x2, k.y2, k.w, 2);
    // The offsets keep each end of each case inside the 2400 x 2000 board, the extremes being x =
    // 200 and y = 1900, so the big drawing is not clipped and can serve as the reference.
    const int64_t ox = 1200, oy = 1000;  // the small board inside the big one
    TestCanvas big(2400, 2000);
    draw_line(big.c, k.x1 + ox, k.y1 + oy, k.x2 + ox, k.y2 + oy, k.w, 2);
    Points want;
    for (auto [x, y] : big.painted(2))
      if (x >= ox && y >= oy && x < ox + 64 && y < oy + 48) want.insert({int(x - ox), int(y - oy)});
    EXPECT_EQ(small.painted(2), want) << k.x1 << "," << k.y1;
  }
}

// The line moves 2 columns over 25 rows, so stepping by column would leave rows empty. Only the
// presence of a pixel in each row is checked, not its place.
TEST(Line, SteepLinesAreContinuous) {
  TestCanvas t(40, 40);
  draw_line(t.c, 10, 5, 12, 30, 1, 2);
  for (int y = 5; y <= 30; ++y) {
    int in_row = 0;
    for (int x = 0; x < 40; ++x) in_row += t.at(x, y) == 2;
    EXPECT_GE(in_row, 1) << "row " << y;
  }
  TestCanvas v(40, 40);
  draw_line(v.c, 20, 30, 20, 5, 1, 2);  // vertical, falling
  EXPECT_EQ(v.painted(2), rect(20, 5, 20, 30));
}

// The corners are given in reverse order. Width 3 straddles each edge by one pixel, so edges at 10
// and 20 cover 9..11 and 19..21, which leaves the hole 12..18 by 12..14.
TEST(Box, OutlineBands) {
  TestCanvas t(40, 40);
  draw_box(t.c, 20, 16, 10, 10, 3, 2);
  EXPECT_EQ(t.painted(2), minus(rect(9, 9, 21, 17), rect(12, 12, 18, 14)));
  TestCanvas thin(40, 40);
  draw_box(thin.c, 2, 2, 5, 4, 1, 2);
  EXPECT_EQ(thin.painted(2), minus(rect(2, 2, 5, 4), rect(3, 3, 4, 3)));
}

TEST(FillBox, FarEdgesExclusiveAndDefaultCorner) {
  TestCanvas t(64, 64);
  draw_fill_box(t.c, 10, 20, 13, 22, 2);
  EXPECT_EQ(t.painted(2), rect(10, 20, 12, 21));
  TestCanvas d(64, 64);
  draw_fill_box(d.c, 10, 20, 64000000, 64000000, 2);  // the default far corner in pixels
  EXPECT_EQ(d.painted(2), rect(10, 20, 63, 63));
  // Equal x edges enclose no columns, because the far edge is exclusive.
  draw_fill_box(d.c, 5, 5, 5, 40, 3);
  EXPECT_TRUE(d.painted(3).empty());
}

// (5, 2) and (6, 3) touch only at a corner. The left region is 5 columns wide in rows 0 to 2 and 6
// wide from row 3 up.
TEST(Flood, FillsTheFourConnectedRegionOnly) {
  TestCanvas t(12, 8, 212);
  // A wall with a diagonal gap: 4-connected fills do not pass between diagonal pixels.
  const Points wall = {{5, 0}, {5, 1}, {5, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}};
  for (auto [x, y] : wall) t.c.pixels[y * 12 + x] = 2;
  draw_flood(t.c, 0, 0, 134);
  Points left;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < (y < 3 ? 5 : 6); ++x) left.insert({x, y});
  EXPECT_EQ(t.painted(134), left);
  EXPECT_EQ(t.painted(2), wall);

  // Filling with the colour already there changes nothing a fill could use to tell visited pixels
  // apart, so it must return at once. Start points just outside, at x = -1 and x = 12, paint
  // nothing.
  TestCanvas same(12, 8, 212);
  draw_flood(same.c, 3, 3, 212);  // the pen colour is the point's colour
  EXPECT_EQ(same.painted(212).size(), 96u);
  draw_flood(same.c, -1, 3, 2);
  draw_flood(same.c, 12, 3, 2);
  EXPECT_TRUE(same.painted(2).empty());
}

// Random regions against a plain breadth-first fill of the same 4-connected region: dense
// walls first, then sparse ones, whose long runs the fill scans many bytes at a time.
TEST(Flood, MatchesAPlainRegionFill) {
  // A fixed seed with wrapping 32-bit arithmetic gives the same boards on every run.
  uint32_t k = 99;
  for (int round = 0; round < 30; ++round) {
    const int w = round < 20 ? 13 + round * 7 : 61 + (round - 20) * 37, h = 9 + round % 5;
    const uint32_t walls = round < 20 ? 4 : 40 + round;
    TestCanvas t(w, h);
    for (int i = 0; i < w * h; ++i) {
      k = k * 1664525 + 1013904223;
      // Uses the top byte, since the low bits of such a generator repeat after short periods.
      t.c.pixels[i] = (k >> 24) % walls == 0 ? 2 : 212;
    }
    std::vector<uint8_t> want(t.c.pixels, t.c.pixels + w * h);
    // The start may fall on a wall pixel; then the target is 2 and the connected walls are filled
    // instead.
    const int sx = int(k % uint32_t(w)), sy = int((k >> 8) % uint32_t(h));
    const uint8_t target = want[sy * w + sx];
    std::vector<std::pair<int, int>> queue{{sx, sy}};
    // Pixels are recoloured when queued, not when taken out. As 134 differs from both board
    // colours, no pixel can enter the queue twice.
    want[sy * w + sx] = 134;
    for (size_t q = 0; q < queue.size(); ++q) {
      // The pair is copied because push_back below may move the queue's storage.
      const auto [x, y] = queue[q];
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int d = 0; d < 4; ++d)
        if (nx[d] >= 0 && ny[d] >= 0 && nx[d] < w && ny[d] < h && want[ny[d] * w + nx[d]] == target) {
          want[ny[d] * w + nx[d]] = 134;
          queue.push_back({nx[d], ny[d]});
        }
    }
    draw_flood(t.c, sx, sy, 134);
    EXPECT_EQ(std::vector<uint8_t>(t.c.pixels, t.c.pixels + w * h), want) << "round " << round;
    EXPECT_TRUE(t.guards_intact());
  }
}

// A whole 60 x 37-square board as a serpentine corridor, filled on a thread whose stack
// is far too small for any recursion over the corridor.
void* fill_board(void* arg) {
  Canvas& c = *static_cast<Canvas*>(arg);
  draw_flood(c, 0, 0, 134);
  return nullptr;
}
// Each odd row is a wall with one gap, at the right end for y = 1, the left for y = 3, and so on.
// The corridor is over a million pixels long, so one nested call per pixel could not fit in 256
// KiB.
TEST(Flood, WholeBoardInConstantStack) {
  const int w = 60 * 32, h = 37 * 32;
  TestCanvas t(w, h, 212);
  for (int y = 1; y < h; y += 2)
    for (int x = 0; x < w; ++x)
      if (x != ((y / 2) % 2 ? 0 : w - 1)) t.c.pixels[size_t(y) * w + size_t(x)] = 2;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, fill_board, &t.c), 0);
  // The join must come before the counting: the thread writes into t, which lives on this stack.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  size_t filled = 0, left = 0;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    filled += t.c.pixels[i] == 134;
    left += t.c.pixels[i] == 212;
  }
  EXPECT_EQ(left, 0u);
  // The 592 open rows make up exactly half the board, and the 592 gaps push the count above it.
  EXPECT_GT(filled, size_t(w) * h / 2);
}

// With radius 0 and thickness 1 the rule below leaves 0.6 - 0.8 = -0.2, so no pass runs. Thickness
// 2 leaves 1.6 - 1.3 = 0.3, enough for one pass at radius 0.5, which reaches one pixel out and
// skips the centre.
TEST(Circle, TinyRingsNearTheInnerLimit) {
  TestCanvas none(40, 40);
  draw_circle(none.c, 20, 20, 0, 1, 2);  // thickness used up: nothing
  EXPECT_TRUE(none.painted(2).empty());
  TestCanvas plus(40, 40);
  draw_circle(plus.c, 20, 20, 0, 2, 2);  // R0 = 0.5, one pass
  EXPECT_EQ(plus.painted(2), (Points{{21, 20}, {19, 20}, {20, 21}, {20, 19}}));
}

TEST(Circle, RingIsSymmetricAndAtItsRadius) {
  TestCanvas t(100, 100);
  draw_circle(t.c, 50, 50, 0.5, 1, 2);  // D = 32, R0 = 15.7
  const Points p = t.painted(2);
  ASSERT_FALSE(p.empty());
  for (auto [x, y] : p) {
    // Checks the mirror images left to right and bottom to top, and the swap of x and y, which
    // together give all eight octants.
    EXPECT_TRUE(p.count({100 - x, y}) && p.count({x, 100 - y}) && p.count({50 + (y - 50), 50 + (x - 50)}));
    const double r = std::hypot(x - 50, y - 50);
    EXPECT_GE(r, 15.0);
    EXPECT_LE(r, 17.0);
  }
}

// The ring rule followed literally, over every radius and offset.
void plain_ring(TestCanvas& t, int64_t x, int64_t y, double radius, double a, uint8_t colour) {
  const double d = std::trunc((radius * 32 + 0.2) * 2), h = a - 0.4;
  double r0 = d / 2 - h / 2, th = h;
  // An inner radius below 0.5 is raised to 0.5 and the thickness loses the same amount, keeping
  // the outer edge. For radius 0 and a = 40, r0 = -19.8 and 39.6 shrinks to 19.3.
  if (r0 < 0.5) {
    th = h + (r0 - 0.5);
    r0 = 0.5;
  }
  for (double r = r0, left = th; left > 0; r += 0.7, left -= 0.7)
    for (int64_t k = int64_t(std::trunc(r * 0.72 + 0.8)); k >= 0; --k) {
      const double f2 = std::sqrt(r * r - double(k * k)) + 0.5;
      // When k exceeds r the root is NaN, the one value unequal to itself. It must be skipped
      // before the conversion to an integer, which would be undefined.
      if (f2 != f2) continue;
      const int64_t f = int64_t(std::trunc(f2));
      const int64_t px[8] = {x + k, x - k, x + k, x - k, x + f, x - f, x + f, x - f};
      const int64_t py[8] = {y + f, y + f, y - f, y - f, y + k, y + k, y - k, y - k};
      for (int i = 0; i < 8; ++i)
        if (px[i] >= 0 && py[i] >= 0 && px[i] < t.c.w && py[i] < t.c.h) t.c.pixels[py[i] * t.c.w + px[i]] = colour;
    }
}
TEST(Circle, SameAsTheRuleFollowedLiterally) {
  struct Case {
    int64_t x, y;
    double r, a;
  };
  const Case cases[] = {{30, 20, 0.3, 1}, {30, 20, 0.7, 6.5}, {-40, 10, 2.2, 12}, {10, 90, 1.5, 30},
                        {200, -150, 8, 5}, {-300, 400, 1, 700}, {64, 48, 0, 40}};
  for (const Case& k : cases) {
    TestCanvas fast(64, 48), plain(64, 48);
    draw_circle(fast.c, k.x, k.y, k.r, k.a, 2);
    plain_ring(plain, k.x, k.y, k.r, k.a, 2);
    EXPECT_EQ(fast.painted(2), plain.painted(2)) << k.x << "," << k.y << " r " << k.r << " a " << k.a;
  }
}

// Where an edge falls on a half column, the expected pixel lies toward that edge's lower end: in
// row 11 the left edge is at 10.5 and gives 10, the right at 13.5 and gives 14.
TEST(Triangle, FlatBottomAndFlatTop) {
  TestCanvas bottom(40, 40);
  draw_triangle(bottom.c, 10, 10, 14, 10, 12, 14, 2);
  Points want = rect(10, 10, 14, 11);
  for (auto q : rect(11, 12, 13, 13)) want.insert(q);
  want.insert({12, 14});
  EXPECT_EQ(bottom.painted(2), want);

  // The same rule seen from a single lower point: in row 11 the edges at 9.5 and 11.5 give 10 and
  // 11.
  TestCanvas top(40, 40);
  draw_triangle(top.c, 10, 10, 8, 14, 16, 14, 2);
  Points t = {{10, 10}, {10, 11}, {11, 11}};
  for (auto q : rect(9, 12, 13, 12)) t.insert(q);
  for (auto q : rect(9, 13, 14, 13)) t.insert(q);
  for (auto q : rect(8, 14, 16, 14)) t.insert(q);
  EXPECT_EQ(top.painted(2), t);

  TestCanvas flat(40, 40);
  draw_triangle(flat.c, 5, 7, 9, 7, 2, 7, 2);  // all on one row: no division by zero
  EXPECT_FALSE(flat.painted(2).empty());
}

// A list runs from the given colour to the end of its group and closes with 223, which is not
// repeated when the group already ends there.
TEST(Sphere, ShadeListsAndDither) {
  EXPECT_EQ(sphere_shades(2), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 223}));
  EXPECT_EQ(sphere_shades(5), (std::vector<uint8_t>{5, 6, 7, 223}));
  EXPECT_EQ(sphere_shades(214), (std::vector<uint8_t>{214, 215, 216, 217, 218, 219, 220, 221, 222, 223}));
  EXPECT_EQ(sphere_shades(223), (std::vector<uint8_t>{223}));
  // Filled with 0 rather than 223, because 223 is one of the sphere's own shades and the untouched
  // pixels are counted at the end.
  TestCanvas t(40, 40, 0);
  draw_sphere(t.c, 10, 10, 2.0 / 64, 2);  // diameter 2: the 2 x 2 pen
  EXPECT_EQ(t.at(10, 10), 2);
  EXPECT_EQ(t.at(11, 10), 6);
  EXPECT_EQ(t.at(10, 11), 6);
  EXPECT_EQ(t.at(11, 11), 223);
  EXPECT_EQ(t.painted(0).size(), 1600u - 4);
}

// The four start points lie left, right, below and above the board. Only the guards are checked,
// not the picture. The triangle's corners are 4000000000 apart, more than 32 bits can hold as a
// signed difference.
TEST(Shapes, ClippedAtEveryEdge) {
  for (int side = 0; side < 4; ++side) {
    TestCanvas t(64, 48);
    const int64_t xs[4] = {-3, 66, 30, 30}, ys[4] = {20, 20, -4, 50};
    const int64_t x = xs[side], y = ys[side];
    pen_dot(t.c, x, y, 9, 2);
    pen_dot(t.c, x, y, 40, 3);
    draw_line(t.c, x, y, 32, 24, 7, 4);
    draw_line(t.c, x, y, -1000000, 9000000, 30, 4);
    draw_box(t.c, x, y, x + 500, y - 500, 11, 5);
    draw_circle(t.c, x, y, 1, 5, 6);
    draw_disc(t.c, x, y, 400, 7);
    draw_sphere(t.c, x, y, 1, 8);
    draw_triangle(t.c, x, y, -2000000000, 2000000000, 2000000000, -2000000000, 9);
    draw_fill_box(t.c, -100, -100, INT32_MIN, INT32_MAX, 10);
    draw_flood(t.c, x, y, 11);
    EXPECT_TRUE(t.guards_intact()) << "side " << side;
  }
  TestCanvas whole(64, 48);
  draw_disc(whole.c, 32, 24, 400, 7);  // limited to 20000 pixels
  EXPECT_EQ(whole.painted(7).size(), 64u * 48u);
}

// Flags are stored row by row, sy * 4 + sx. The 2 x 2 dot at (31, 31) covers 31..32 both ways and
// so touches squares 0, 1, 4 and 5.
TEST(Shapes, MarkTheSquaresTheyTouch) {
  FrameState f;
  f.board_sq_w = 4;
  f.board_sq_h = 3;
  f.dirty_squares.assign(12, 0);
  TestCanvas t(128, 96);
  t.c.frame = &f;
  pen_dot(t.c, 31, 31, 2, 2);
  EXPECT_EQ(f.dirty_squares, (std::vector<uint8_t>{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
  f.dirty_squares.assign(12, 0);
  draw_fill_box(t.c, 64, 64, 1000, 1000, 2);
  EXPECT_EQ(f.dirty_squares, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
  f.dirty_squares.assign(12, 0);
  draw_flood(t.c, 0, 0, 5);  // everything but the filled box
  EXPECT_EQ(f.dirty_squares, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
}

// Red sits in the low byte and blue in the third: (1, 0.5, 0) is 255 + 128 * 256 = 33023.
// Components are clamped to 0..1, and NaN counts as 0.
TEST(Colours, ConversionsAndFunctions) {
  EXPECT_EQ(colour_index(255), 2);
  EXPECT_EQ(colour_index(16777215), 212);
  EXPECT_EQ(colour_index(0), 223);
  EXPECT_EQ(colour_index(254.6), 2);  // rounded first
  EXPECT_EQ(colour_index(std::nan("")), 223);
  EXPECT_EQ(colour_number(2), 255);
  EXPECT_EQ(colour_number(0), 0);
  EXPECT_EQ(colour_number(1), 0);
  EXPECT_EQ(colour_number(230), 0);
  // Red has six shades, 2 to 7, above black, so 0.5 is three steps up: 7, 6, 5. The greys have
  // eleven steps, so 1/11 gives 222.
  EXPECT_EQ(colour_shade(255, 0.5), colour_number(5));
  EXPECT_EQ(colour_shade(255, 0), 0);
  EXPECT_EQ(colour_shade(255, 1), 255);
  EXPECT_EQ(colour_shade(255, 7), 255);
  EXPECT_EQ(colour_shade(255, -1), 0);
  EXPECT_EQ(colour_shade(colour_number(4), 1), 255);  // a darker shade: its group's brightest
  EXPECT_EQ(colour_shade(0, 1), colour_number(212));  // black: the brightest grey
  EXPECT_EQ(colour_shade(0, 1.0 / 11), colour_number(222));
  EXPECT_EQ(colour_rgb(1, 0.5, 0), 33023);
  EXPECT_EQ(colour_rgb(2, -1, std::nan("")), 255);
  EXPECT_EQ(colour_rgb(0, 0, 1), 16711680);
}

}  // namespace
}  // namespace velmo

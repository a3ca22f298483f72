// Background transformations: mirrors, the resize argument rules, brightness, exact and
// free rotations, the working format and its dithered conversion, and the smooth resize
// against an independent numpy implementation of the same filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <unistd.h>

#include "graphics/sprite_file.hpp"
#include "graphics/transform.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

constexpr double kPi = std::numbers::pi;

// Rows are stored one after another without padding, so pixel (x, y) sits at y * w + x. f is a
// plain function pointer, so the lambdas passed in by the tests cannot capture anything.
Background image(int w, int h, uint8_t (*f)(int x, int y)) {
  Background b = new_background(w, h);
  uint8_t* px = b.get_mutable()->pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = f(x, y);
  return b;
}
// There is no bounds check, so callers must keep x and y inside the picture.
uint8_t px(const Background& b, int x, int y) { return background_pixels(b)[y * b->width + x]; }
std::vector<uint8_t> pixels(const Background& b) {
  const uint8_t* p = background_pixels(b);
  return {p, p + size_t(b->width) * size_t(b->height)};
}
// The value names its source column: for 32 columns the values run from 2 to 33, so a result pixel
// tells which column it was read from.
uint8_t by_column(int x, int) { return uint8_t(2 + x); }
// Starts at 2 to stay clear of indexes 0 and 1, which the working format treats as transparent and
// shadow. Values are unique only while the width is at most 10 and the sum stays below 256; a 64 x
// 32 picture repeats values, which is enough where only its size is checked.
uint8_t distinct(int x, int y) { return uint8_t(2 + x + 10 * y); }

TEST(Mirror, RowsAndColumnsSharedValuesUntouched) {
  const Background src = image(3, 2, distinct);
  Background m = src;
  // m and src share one object until this call, so the later check of src shows that the mirror
  // works on a copy of its own.
  mirror_x(m);
  EXPECT_EQ(pixels(m), (std::vector<uint8_t>{4, 3, 2, 14, 13, 12}));
  EXPECT_EQ(pixels(src), (std::vector<uint8_t>{2, 3, 4, 12, 13, 14}));
  Background v = src;
  mirror_y(v);
  EXPECT_EQ(pixels(v), (std::vector<uint8_t>{12, 13, 14, 2, 3, 4}));
}

TEST(Resize, ArgumentRules) {
  const Background wide = image(64, 32, distinct);
  // With 2000000 for the width, the width follows the factor given for the height: 64 x 32 at 0.5
  // becomes 32 x 16. A factor of 0.5 scales the source, while the whole numbers below count units
  // of 32 pixels.
  const Background half = background_resized(wide, 2000000, 0.5, false, false);
  EXPECT_EQ(half->width, 32);
  EXPECT_EQ(half->height, 16);
  EXPECT_TRUE(background_resized(wide, 2000000, 2000000, true, true).same_object(wide));
  EXPECT_TRUE(background_resized(wide, 0, 1, false, false).is_empty_object());
  EXPECT_TRUE(background_resized(wide, 1, 0, false, false).is_empty_object());
  EXPECT_TRUE(background_resized(wide, 2, 1, false, false).same_object(wide));  // same size: unchanged
  // NaN behaves like a size left out. A width of 1 is 32 pixels, half of 64, so the height follows
  // from 32 to 16.
  EXPECT_EQ(background_resized(wide, 1, std::nan(""), false, false)->height, 16);

  // Negative widths mirror: before growing, after shrinking; the same mirrored picture.
  const Background cols = image(32, 4, by_column);
  const Background grown = background_resized(cols, -2, 2000000, false, false);
  ASSERT_EQ(grown->width, 64);
  EXPECT_EQ(grown->height, 8);
  // Each source column fills two result columns in reverse: x = 0 and 1 read column 31 (value 33),
  // x = 62 and 63 read column 0 (value 2).
  for (int x = 0; x < 64; ++x) EXPECT_EQ(px(grown, x, 0), 2 + (31 - x / 2)) << x;
  const Background shrunk = background_resized(cols, -0.5, 2000000, false, false);
  ASSERT_EQ(shrunk->width, 16);
  // These values fix the order of the steps. Shrinking first keeps the even columns 0 to 30, and
  // mirroring then puts column 30 first, value 32. Mirroring first would keep the odd columns and
  // start with 33.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(px(shrunk, x, 0), 2 + 2 * (15 - x)) << x;
  const Background upside = background_resized(image(2, 2, distinct), 1, -1, false, false);
  // Both sides become 32 pixels and the rows swap ends, so the source's bottom row (12) is on top
  // and its top row (2) reaches y = 31.
  EXPECT_EQ(px(upside, 0, 0), 12);
  EXPECT_EQ(px(upside, 0, 31), 2);
}

TEST(Resize, NearestPixel) {
  Background b = image(3, 2, distinct);
  resize(b, 6, 1, false, false);
  // Each column is doubled, and the single row left comes from source row 0; nothing of 12, 13, 14
  // is mixed in.
  EXPECT_EQ(pixels(b), (std::vector<uint8_t>{2, 2, 3, 3, 4, 4}));
  Background big = image(4, 4, distinct);
  // 40000 * 40000 is 1.6 billion, which still fits a signed 32-bit integer, so the refusal has to
  // come from the limit and not from a wrapped product. The background becomes the empty object
  // instead of keeping its old picture.
  resize(big, 40000, 40000, false, false);  // beyond the pixel limit
  EXPECT_TRUE(big.is_empty_object());
}

TEST(Rotate, ExactTurns) {
  const Background src = image(3, 2, distinct);  // rows: 2 3 4 / 12 13 14
  Background q = src;
  // The full turn drops out and leaves a quarter turn, which swaps the sides. The rows become 12 2
  // / 13 3 / 14 4.
  rotate(q, 2 * kPi + kPi / 2, false, true);
  ASSERT_EQ(q->width, 2);
  ASSERT_EQ(q->height, 3);
  // Destination (x, y) = source (y, height - 1 - x).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(px(q, x, y), px(src, y, 1 - x));
  Background t = src;
  // The opposite quarter turn gives the rows 4 14 / 3 13 / 2 12.
  rotate(t, -kPi / 2, false, true);
  ASSERT_EQ(t->width, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(px(t, x, y), px(src, 2 - y, x));
  Background h = src;
  // A half turn reverses the whole pixel list. The exact values show that nothing is blended here,
  // even though this call passes true for both flags.
  rotate(h, kPi, true, true);
  EXPECT_EQ(pixels(h), (std::vector<uint8_t>{14, 13, 12, 4, 3, 2}));
  EXPECT_EQ(pixels(src), (std::vector<uint8_t>{2, 3, 4, 12, 13, 14}));
  Background none = src;
  // An angle this close to whole turns counts as no rotation, and the object stays shared instead
  // of being copied.
  rotate(none, 4 * kPi + 0.00005, true, true);
  EXPECT_TRUE(none.same_object(src));
  rotate(none, std::nan(""), true, true);
  // Near 1e300 neighbouring doubles lie much further apart than 2 pi, so reducing the angle by
  // repeated steps of one turn would never make progress.
  rotate(none, -1e300, false, false);  // far negative angles end quickly
  EXPECT_GE(none->width, 1);
}

TEST(Rotate, FreeRotationSizesAndCentre) {
  Background b = image(40, 20, [](int x, int) -> uint8_t { return x < 20 ? 2 : 134; });
  rotate(b, kPi / 6, false, false);
  const double r = std::hypot(40.0, 20.0), th = std::atan2(20.0, 40.0);
  // r * cos(a - th) equals 40 cos a + 20 sin a, the width of the turned rectangle: 44.64, plus 0.4
  // and rounded, is 45. The height is 37.32, which becomes 38 in the same way.
  EXPECT_EQ(b->width, std::nearbyint(r * std::cos(kPi / 6 - th) + 0.4));
  EXPECT_EQ(b->height, std::nearbyint(r * std::sin(kPi / 6 + th) + 0.4));
  EXPECT_EQ(px(b, 0, 0), 0);  // corners fall outside the source
  // The centre keeps the middle of the source; the left half turns down-left.
  EXPECT_NE(px(b, b->width / 2, b->height / 2), 0);
  // Turned back by 30 degrees, the offset (-8, -4) is about (-8.9, 0.5), which is source pixel
  // (11, 11) in the left half. The opposite offset lands in the right half.
  EXPECT_EQ(px(b, b->width / 2 - 8, b->height / 2 - 4), 2);
  EXPECT_EQ(px(b, b->width / 2 + 8, b->height / 2 + 4), 134);
  Background s = image(40, 20, [](int, int) -> uint8_t { return 80; });
  rotate(s, 1.0, true, true);
  EXPECT_EQ(px(s, s->width / 2, s->height / 2), 80);
  EXPECT_EQ(px(s, 0, 0), 0);
}

// Every pixel of a free turn lands where the polar form of the turn puts it, also at the
// angles (30 degrees) where many source positions fall exactly on a half.
TEST(Rotate, FreeTurnFollowsThePolarForm) {
  // Source values run from 2 to 221, so a 0 in the result can only mean a position outside the
  // source.
  const Background src = image(160, 120, [](int x, int y) -> uint8_t { return uint8_t(2 + (x * 7 + y * 13) % 220); });
  for (double a : {kPi / 6, kPi / 3, kPi / 4, 1.0, 2.5, 4.0, 5.9}) {
    Background b = src;
    rotate(b, a, false, false);
    const int W = b->width, H = b->height, w = src->width, h = src->height;
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = x - W / 2, dy = y - H / 2;
        const double rho = std::sqrt(dx * dx + dy * dy), phi = std::atan2(dy, dx) - a;
        // At 30 degrees the offset (0, 1) turns back to x = 0.5, where the last bit of the product
        // decides the rounding. An equivalent formula with sines and cosines of the angle itself
        // could round the other way, so the polar form is kept here. The added term is half the
        // width rounded down.
        const long sx = long(std::nearbyint(rho * std::cos(phi))) + (w - (w + 1) / 2);
        const long sy = long(std::nearbyint(rho * std::sin(phi))) + (h - (h + 1) / 2);
        const uint8_t want = sx >= 0 && sy >= 0 && sx < w && sy < h ? px(src, int(sx), int(sy)) : 0;
        // Mismatches are counted so that a wrong angle gives one failure instead of thousands.
        wrong += px(b, x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << a;
  }
}

// The error diffusion, which runs several rows at once, against the plain row-by-row form.
TEST(Working, DitherMatchesThePlainRowByRowForm) {
  WorkingImage img;
  img.w = 37;
  img.h = 21;  // rows in groups of eight and four and one
  img.px.resize(size_t(img.w) * img.h * 5);
  uint32_t seed = 777;
  for (size_t i = 0; i < img.px.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    img.px[i] = uint8_t(seed >> 16);
    // Bytes 3 and 4 of each pixel are transparency and shadow. About eight in nine are cleared, so
    // most pixels have a colour and take part in the diffusion.
    if (i % 5 >= 3) img.px[i] = (seed >> 8) % 9 == 0 ? img.px[i] : 0;  // some transparency and shadow
  }
  const PaletteState& pal = engine_palette();
  std::vector<uint8_t> want(size_t(img.w) * img.h);
  // One error cell per column plus one at each end. The end cells are never written and stay zero,
  // so the first and last pixels can read both neighbours.
  std::vector<int> err(size_t(img.w + 2) * 3, 0);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* p = img.at(x, y);
      int* e = err.data() + size_t(x + 1) * 3;
      uint8_t& o = want[size_t(y) * img.w + x];
      if (p[3] > 128 || p[3] + p[4] > 128) {
        o = p[3] > 128 ? 0 : 1;
        // A transparent or shadow pixel clears its error, so nothing passes through it to its
        // neighbours.
        e[0] = e[1] = e[2] = 0;
        continue;
      }
      int c[3];
      // The single row of errors holds two rows at once: the cell to the left already belongs to
      // this row, while the cell here and the one to the right still belong to the row above. The
      // division truncates toward zero, so sums of 3 and -3 give 1 and -1.
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(p[k] - (e[k - 3] + e[k] + e[k + 3]) * 5 / 8, 0, 255);
      o = colour_lookup(pal, uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0]));
      const RgbQuad& q = pal.bitmap_info.colours[o];
      // The error is measured against the original colour p, not the corrected c.
      e[0] = q.blue - p[0];
      e[1] = q.green - p[1];
      e[2] = q.red - p[2];
    }
  std::vector<uint8_t> got(want.size());
  from_working(img, got.data(), true);
  EXPECT_EQ(got, want);
}

TEST(Brightness, FactorRules) {
  const Background src = image(8, 8, distinct);
  auto bright = [&](double f, bool smooth) {
    // Each call starts from a fresh handle on src, so results do not build on each other and
    // same_object can show that a factor of 1 makes no copy.
    Background b = src;
    brightness(b, f, smooth);
    return b;
  };
  EXPECT_EQ(pixels(bright(-2, false)), pixels(bright(2, false)));
  EXPECT_EQ(pixels(bright(5000, false)), pixels(bright(1000, false)));
  EXPECT_EQ(pixels(bright(-2, true)), pixels(bright(2, true)));
  EXPECT_TRUE(bright(1, true).same_object(src));
  EXPECT_TRUE(bright(1, false).same_object(src));
  // Half brightness of red (255, 0, 0) is (128, 0, 0): index 5; black stays black; the
  // special indexes stay.
  Background special = image(4, 1, [](int x, int) -> uint8_t { return uint8_t(x == 0 ? 0 : x == 1 ? 1 : x == 2 ? 2 : 223); });
  brightness(special, 0.5, false);
  EXPECT_EQ(pixels(special), (std::vector<uint8_t>{0, 1, 5, 223}));
  Background lit = image(2, 1, [](int, int) -> uint8_t { return 217; });
  brightness(lit, 1000, false);
  EXPECT_EQ(px(lit, 0, 0), 212);  // components above 255 count as full
}

TEST(Working, ConversionsAndDither) {
  const uint8_t in[4] = {0, 1, 2, 212};
  const WorkingImage w = to_working(in, 4, 1);
  // Five bytes per pixel: blue, green, red, transparency, shadow. Index 0 is black with
  // transparency 255, index 1 black with shadow 255, index 2 red and index 212 white.
  EXPECT_EQ(w.px, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}));
  uint8_t out[4];
  from_working(w, out, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(in, in + 4));
  from_working(w, out, true);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(in, in + 4));
  // A one-colour image matching a palette entry dithers to that entry everywhere.
  std::vector<uint8_t> flat(20 * 9, 80);
  const WorkingImage f = to_working(flat.data(), 20, 9);
  std::vector<uint8_t> back(flat.size());
  from_working(f, back.data(), true);
  EXPECT_EQ(back, flat);
  // A colour between palette entries dithers into a mix whose average is near it.
  WorkingImage mid;
  mid.w = 16;
  mid.h = 16;
  mid.px.assign(16 * 16 * 5, 0);
  for (size_t i = 0; i < mid.px.size(); i += 5) mid.px[i] = mid.px[i + 1] = mid.px[i + 2] = 100;
  std::vector<uint8_t> mixed(256);
  from_working(mid, mixed.data(), true);
  double sum = 0;
  // The mean of green alone is enough because the source is grey. The check on the number of
  // entries below rules out one flat entry that happens to lie near 100.
  for (uint8_t m : mixed) sum += engine_palette().bitmap_info.colours[m].green;
  EXPECT_NEAR(sum / 256, 100, 4);
  EXPECT_GT(std::set<uint8_t>(mixed.begin(), mixed.end()).size(), 1u);
}

// The smooth resize of a true-colour working image against the numpy reference.
WorkingImage resized(const WorkingImage& in, int32_t w, int32_t h) {
  WorkingImage work = in;
  // A shrinking height is handled first, which leaves fewer rows for the other pass. Each pass
  // returns bytes, so rounding between the passes makes the order part of the expected result.
  if (h < in.h) {
    work = resample_columns(work, h);
    if (w != in.w) work = resample_rows(work, w);
  } else {
    if (w != in.w) work = resample_rows(work, w);
    if (h != in.h) work = resample_columns(work, h);
  }
  return work;
}

TEST(Working, SmoothResizeMatchesAnIndependentFilter) {
  WorkingImage img;
  img.w = 37;
  img.h = 23;
  img.px.resize(size_t(img.w) * img.h * 5);
  uint32_t seed = 12345;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      uint8_t* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245 + 12345;
        p[c] = uint8_t((x * 7 + y * 11 + c * 50 + (seed >> 16) % 40) % 256);
      }
      // The frame covers the left, right and top; the bottom rows stay opaque. In the lower right
      // corner transparency and shadow are both set, so the filter meets them together.
      const bool border = x < 4 || y < 3 || x >= img.w - 4;
      p[3] = border ? 255 : 0;  // a transparent frame
      p[4] = (x > 20 && y > 15) ? 200 : 0;
    }
  char dir[] = "/tmp/velmo_resize_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in_path = std::string(dir) + "/in", out_path = std::string(dir) + "/out";
  {
    // The inner block closes the stream, so the size line and raw pixels are on disk before the
    // script starts.
    std::ofstream f(in_path, std::ios::binary);
    f << img.w << " " << img.h << "\n";
    f.write(reinterpret_cast<const char*>(img.px.data()), std::streamsize(img.px.size()));
  }
  const std::string script = std::string(VELMO_TEST_DATA) + "/graphics/smooth_resize_reference.py";
  // The system's Python, which carries numpy (a user's own Python may not).
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The sizes cover growing both ways, shrinking both ways, height only and width only, so both
  // orders and each single pass run.
  for (auto [w, h] : {std::pair{80, 50}, std::pair{15, 9}, std::pair{37, 61}, std::pair{12, 23}}) {
    const std::string cmd = python + " " + script + " " + in_path + " " + out_path + " " + std::to_string(w) + " " +
                            std::to_string(h);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out_path, std::ios::binary);
    std::vector<uint8_t> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const WorkingImage got = resized(img, w, h);
    // The loop below indexes got by the size of want, so differing sizes must stop the test here.
    ASSERT_EQ(want.size(), got.px.size()) << w << "x" << h;
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(want[i]) - int(got.px[i])));
    EXPECT_LE(worst, 1) << w << "x" << h;
  }
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  rmdir(dir);
}

TEST(Working, TransparentBordersKeepTheirColour) {
  // Red in the middle, transparent around it: the colour next to the border stays red.
  Background b = image(8, 8, [](int x, int y) -> uint8_t { return x >= 2 && x < 6 && y >= 2 && y < 6 ? 2 : 0; });
  // The red square of 4 x 4 grows to about 16 x 16, or 256 pixels. Index 0 is stored as black, so
  // blending it without regard to transparency would leave dark reds along the edge, which are
  // counted as other.
  resize(b, 32, 32, true, false);
  int red = 0, other = 0;
  for (uint8_t p : pixels(b)) {
    if (p == 2) ++red;
    else if (p != 0 && p != 1) ++other;
  }
  EXPECT_GT(red, 100);
  EXPECT_LT(other, red / 4);
}

}  // namespace
}  // namespace velmo

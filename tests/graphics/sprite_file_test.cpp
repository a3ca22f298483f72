/*
 * Round-trips a sprite through write_sprite_file and read_sprite_file in memory, then gives the
 * reader files put together byte by byte. Such a file is the 40-byte head from FileHead::bytes, a
 * colour table from engine_table, and then raw pixels or a four-byte length and a codec stream. A
 * refused file must give an error and leave the position where reading began. The limits on pixels
 * and image count are also tested directly through sprite_within_budget.
 */
#include "graphics/sprite_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/image_codec.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

Sprite sample(int p, int d, int w, int h) {
  Sprite s = new_sprite(p, d);
  SpriteObject* o = s.get_mutable();
  o->still = 1;
  o->phase_time = 110;
  o->level = -2;
  o->steps_per_square = 3.5;
  for (int k = 0; k < p * d; ++k) {
    o->images[k] = new_background(w, h);
    uint8_t* px = o->images[k].get_mutable()->pixels;
    // Values stay within 0 to 223 and differ between images: i = 1 gives 2 + 13 = 15 in image 0
    // and 16 in image 1, so images read back in the wrong order would be noticed.
    for (int i = 0; i < w * h; ++i) px[i] = uint8_t(i % 7 == 0 ? 0 : i % 11 == 0 ? 1 : 2 + (i * 13 + k) % 222);
  }
  return s;
}

// A file's head with its fields at their offsets.
struct FileHead {
  int32_t p = 1, d = 1, s = 1;
  uint16_t w = 2, h = 2;
  int32_t time = 55, level = 0;
  double steps = 1;
  uint16_t colours = 224;
  int16_t compression = 0;
  // Fields are copied one at a time because steps starts at byte 28, which is no multiple of 8;
  // copying the struct whole would bring in its padding.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b(40);
    std::memcpy(b.data(), "VSPR", 4);
    std::memcpy(b.data() + 4, &p, 4);
    std::memcpy(b.data() + 8, &d, 4);
    std::memcpy(b.data() + 12, &s, 4);
    std::memcpy(b.data() + 16, &w, 2);
    std::memcpy(b.data() + 18, &h, 2);
    std::memcpy(b.data() + 20, &time, 4);
    std::memcpy(b.data() + 24, &level, 4);
    std::memcpy(b.data() + 28, &steps, 8);
    std::memcpy(b.data() + 36, &colours, 2);
    std::memcpy(b.data() + 38, &compression, 2);
    return b;
  }
};

std::vector<uint8_t> engine_table(int n) {
  const std::array<RgbQuad, 256> pal = standard_palette();
  std::vector<uint8_t> t;
  for (int i = 0; i < n; ++i) t.insert(t.end(), {pal[size_t(i)].blue, pal[size_t(i)].green, pal[size_t(i)].red, 0});
  return t;
}

TEST(SpriteFile, WrittenSpritesReadBack) {
  Sprite s = sample(3, 2, 5, 4);
  MemoryBytes m;
  ASSERT_TRUE(write_sprite_file(m.sink(), s));
  // The head and 224 table entries of four bytes take 40 + 896 = 936 bytes, and the stream length
  // follows there. The assert stops the test before memcpy could read past a short buffer.
  ASSERT_GE(m.bytes.size(), 944u);
  uint32_t n;
  std::memcpy(&n, m.bytes.data() + 936, 4);
  EXPECT_EQ(m.bytes.size(), 940u + n);
  EXPECT_EQ(m.bytes[36], 224);  // colours
  EXPECT_EQ(m.bytes[38], 1);    // compressed

  m.position = 0;
  SpriteFileResult r = read_sprite_file(m.source(), engine_palette());
  ASSERT_FALSE(r.error);
  EXPECT_EQ(m.position, m.bytes.size());
  const SpriteObject& a = *s;
  const SpriteObject& b = *r.sprite;
  EXPECT_EQ(b.phases, 3);
  EXPECT_EQ(b.directions, 2);
  EXPECT_EQ(b.phase_time, 110);
  EXPECT_EQ(b.level, -2);
  EXPECT_EQ(b.steps_per_square, 3.5);
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(b.images[k]->width, 5);
    EXPECT_EQ(std::memcmp(background_pixels(a.images[k]), background_pixels(b.images[k]), 20), 0) << k;
  }
}

TEST(SpriteFile, ColoursOfTheFileComeOntoThePalette) {
  FileHead h;
  h.colours = 12;
  std::vector<uint8_t> file = h.bytes(), table = engine_table(12);
  // An entry holds blue, green, red and a zero, so colour c starts at byte 4 x c.
  table[4 * 3 + 0] = 255, table[4 * 3 + 1] = 255, table[4 * 3 + 2] = 255;  // colour 3 white
  table[4 * 1 + 2] = 97, table[4 * 1 + 1] = 30, table[4 * 1 + 0] = 111;  // colour 1: the engine's shadow
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), {0, 1, 3, 200});  // raw pixels; 200 lies beyond the table
  MemoryBytes m{file};
  SpriteFileResult r = read_sprite_file(m.source(), engine_palette());
  ASSERT_FALSE(r.error);
  const uint8_t* px = background_pixels(r.sprite->images[0]);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 1);
  EXPECT_EQ(px[2], 212);
  EXPECT_EQ(px[3], 223);
}

TEST(SpriteFile, RefusedHeadsKeepThePosition) {
  // A head differs from the valid defaults just in the fields its lambda sets, so the refusal can
  // be put down to them.
  auto with = [](auto change) {
    FileHead h;
    change(h);
    return h;
  };
  const FileHead heads[] = {
      with([](FileHead& h) { h.colours = 9; }),     with([](FileHead& h) { h.colours = 257; }),
      with([](FileHead& h) { h.p = 0; }),           with([](FileHead& h) { h.p = 2049; }),
      with([](FileHead& h) { h.d = 1025; }),        with([](FileHead& h) { h.s = 2; }),
      with([](FileHead& h) { h.p = 1100, h.s = 10; }), with([](FileHead& h) { h.w = 0; }),
      with([](FileHead& h) { h.time = -1; }),       with([](FileHead& h) { h.time = 3600001; }),
      with([](FileHead& h) { h.steps = -0.5; }),    with([](FileHead& h) { h.steps = NAN; }),
      with([](FileHead& h) { h.compression = 2; }), with([](FileHead& h) { h.w = 30000, h.h = 30000; }),
      // Two million one-pixel images: few pixels, but an image object each.
      with([](FileHead& h) { h.p = 2048, h.d = 1024, h.w = 1, h.h = 1; }),
  };
  for (const FileHead& h : heads) {
    // Reading starts at 2, behind two foreign bytes, so a reader that went back to 0 instead of
    // its starting point would fail.
    std::vector<uint8_t> file = {9, 9};
    std::vector<uint8_t> head = h.bytes(), table = engine_table(224);
    file.insert(file.end(), head.begin(), head.end());
    file.insert(file.end(), table.begin(), table.end());
    // A single 2 x 2 image needs four bytes, so with 64 spare ones a head such as time = -1 is not
    // refused for missing data.
    file.resize(file.size() + 64, 5);
    MemoryBytes m{file, 2};
    SpriteFileResult r = read_sprite_file(m.source(), engine_palette());
    EXPECT_TRUE(r.error) << h.colours << " " << h.p;
    EXPECT_TRUE(r.sprite.is_empty_object());
    EXPECT_EQ(m.position, 2u);
  }
  // Good heads with the data missing are refused the same way.
  FileHead good;
  std::vector<uint8_t> file = good.bytes(), table = engine_table(224);
  file.insert(file.end(), table.begin(), table.end());
  file.push_back(7);  // one of four raw pixels
  MemoryBytes m{file};
  EXPECT_TRUE(read_sprite_file(m.source(), engine_palette()).error);
  EXPECT_EQ(m.position, 0u);
  // A negative compression value means raw.
  good.compression = -3;
  file = good.bytes();
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), {7, 7, 7, 7});
  MemoryBytes raw{file};
  EXPECT_FALSE(read_sprite_file(raw.source(), engine_palette()).error);
}

// All images of a sprite share one budget of pixels, and their number is limited.
TEST(SpriteFile, BudgetCountsEveryImage) {
  // Both limits are inclusive: 8192 x 8192 = 2^26 pixels pass and one more row fails; 256 x 256 =
  // 2^16 images pass and 65537 fail.
  struct Case {
    int64_t p, d, w, h;
    bool ok;
  } cases[] = {
      {1, 1, 8192, 8192, true},  // the largest single image
      {1, 1, 8192, 8193, false},
      {64, 1, 1024, 1024, true},  // 2^26 pixels in all
      {64, 1, 1024, 1025, false},
      {256, 256, 1, 1, true},     // 2^16 images
      {65537, 1, 1, 1, false},
      {2048, 1024, 1, 1, false},  // two million tiny images
      {0, 1, 1, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sprite_within_budget(c.p, c.d, c.w, c.h), c.ok) << c.p << " " << c.d << " " << c.w << " " << c.h;
}

// A codec stream too short to produce the declared pixels is refused: a few bytes may not
// stand for millions of zero pixels.
TEST(SpriteFile, ShortStreamsCannotAskForLargeImages) {
  const std::vector<uint8_t> table = engine_table(224);
  auto file_with = [&](uint16_t w, uint16_t h, const std::vector<uint8_t>& stream) {
    FileHead head;
    head.w = w, head.h = h, head.compression = 1;
    // Room made first: g++ 12 takes the inserts' growth of a small vector for an overrun.
    const std::vector<uint8_t> start = head.bytes();
    std::vector<uint8_t> f;
    f.reserve(start.size() + table.size() + 4 + stream.size());
    f.insert(f.end(), start.begin(), start.end());
    f.insert(f.end(), table.begin(), table.end());
    const uint32_t n = uint32_t(stream.size());
    // The length goes in lowest byte first: 300 would become 0x2C, 0x01, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) f.push_back(uint8_t(n >> shift));
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
  };
  const std::vector<uint8_t> pixels(64 * 64, 9);
  const std::vector<uint8_t> stream = image_encode(pixels.data(), pixels.size(), 64);
  MemoryBytes whole{file_with(64, 64, stream)};
  EXPECT_FALSE(read_sprite_file(whole.source(), engine_palette()).error);
  // 4096 x 4096 = 2^24 pixels lie within the budget of 2^26, so the refusal has to come from
  // comparing the four-byte stream with the declared size.
  MemoryBytes bomb{file_with(4096, 4096, {0x00, 0x00, 0x09, 0x00})};
  SpriteFileResult r = read_sprite_file(bomb.source(), engine_palette());
  EXPECT_TRUE(r.error);
  EXPECT_EQ(bomb.position, 0u);
  // The bound may be generous but never below what a real stream yields, or good files would be
  // refused.
  EXPECT_GE(codec_output_bound(stream.size()), pixels.size());
}

}  // namespace
}  // namespace velmo

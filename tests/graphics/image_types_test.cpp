#include "graphics/image_types.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/image_codec.hpp"
#include "graphics/image_icons.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// A container record's codec bytes, kept alive for the test.
struct Codec {
  std::vector<uint8_t> bytes;
  Codec(const std::vector<uint8_t>& px, int width) : bytes(image_encode(px.data(), px.size(), width)) {}
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> px(n);
  for (size_t k = 0; k < n; ++k) px[k] = uint8_t(2 + k * 7 % 200);
  return px;
}

TEST(ImageTypes, ContainerPictureDecodesOnceAndLosesTheMark) {
  std::vector<uint8_t> px = pattern(kPictureBytes);
  Codec c(px, 32);
  Picture slot = Picture::share(container_picture(c.bytes.data(), uint32_t(c.bytes.size())));
  EXPECT_EQ(slot->state, kImageCompressed);
  EXPECT_EQ(slot.use_count(), kContainerMark + 1);
  {
    // References come and go above the mark; the object is never freed while it holds.
    std::vector<Picture> copies(50, slot);
    EXPECT_EQ(slot.use_count(), kContainerMark + 51);
  }
  Picture other = slot;
  const uint8_t* got = picture_pixels(other);
  EXPECT_EQ(std::vector<uint8_t>(got, got + kPictureBytes), px);
  EXPECT_EQ(slot->state, kImageUnclassified);
  EXPECT_EQ(slot.use_count(), 2);  // only the two references remain
  EXPECT_EQ(picture_pixels(slot), got);  // decoded in place, once
}

TEST(ImageTypes, Classification) {
  struct Case {
    const char* name;
    std::vector<uint8_t> px;
    int32_t cls;
  };
  std::vector<uint8_t> one_hole = pattern(kPictureBytes);
  one_hole[700] = 0;
  std::vector<uint8_t> one_shadow = pattern(kPictureBytes);
  one_shadow[1023] = 1;
  const Case cases[] = {
      {"colours", pattern(kPictureBytes), kImageOpaque},
      {"all transparent", std::vector<uint8_t>(kPictureBytes, 0), kImageBlank},
      {"all shadow", std::vector<uint8_t>(kPictureBytes, 1), kImageTransparent},
      {"one hole", one_hole, kImageTransparent},
      {"one shadow", one_shadow, kImageTransparent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Codec codec(c.px, 32);
    Picture p = Picture::share(container_picture(codec.bytes.data(), uint32_t(codec.bytes.size())));
    EXPECT_EQ(picture_class(p), c.cls);
    EXPECT_EQ(p->state, c.cls);
  }
  EXPECT_EQ(picture_class(Picture()), kImageBlank);
}

TEST(ImageTypes, WritingCopiesSharedImages) {
  Picture a = new_picture();
  uint8_t* pa = picture_for_writing(a);
  pa[5] = 9;
  Picture b = a;
  uint8_t* pb = picture_for_writing(b);  // shared: a fresh picture
  EXPECT_NE(pa, pb);
  EXPECT_FALSE(a.same_object(b));
  EXPECT_EQ(picture_pixels(a)[5], 9);
  Picture alone = new_picture();
  const uint8_t* before = picture_pixels(alone);
  EXPECT_EQ(picture_for_writing(alone), before);  // held once: written in place

  Background bg = new_background(3, 2);
  bg.get_mutable()->pixels[4] = 77;
  bg.get_mutable()->state = kImageOpaque;
  Background shared = bg;
  uint8_t* copy = background_for_writing(shared);
  EXPECT_FALSE(shared.same_object(bg));
  EXPECT_EQ(copy[4], 77);
  EXPECT_EQ(shared->state, kImageOpaque);
  EXPECT_EQ(shared->width, 3);

  Background fresh = bg;
  background_replace_fresh(fresh, 0, -4);
  EXPECT_EQ(fresh->width, 1);
  EXPECT_EQ(fresh->height, 1);
  EXPECT_EQ(bg->width, 3);
}

TEST(ImageTypes, ContainerBackgrounds) {
  std::vector<uint8_t> px = pattern(7 * 3);
  Codec c(px, 7);
  Background b = Background::share(container_background(7, 3, c.bytes.data(), uint32_t(c.bytes.size())));
  const uint8_t* got = background_pixels(b);
  EXPECT_EQ(std::vector<uint8_t>(got, got + px.size()), px);
  EXPECT_EQ(b.use_count(), 1);
  // Sizes the engine cannot keep give the empty background.
  for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {40000, 1}, {20000, 20000}}) {
    Background bad = Background::share(container_background(w, h, c.bytes.data(), uint32_t(c.bytes.size())));
    EXPECT_TRUE(bad.is_empty_object()) << w << "x" << h;
  }
  // A damaged stream fills what it can and leaves the rest transparent.
  Background cut = Background::share(container_background(7, 3, c.bytes.data(), 4));
  const uint8_t* cp = background_pixels(cut);
  EXPECT_EQ(cp[0], px[0]);
  EXPECT_EQ(cp[20], 0);
}

TEST(ImageTypes, DrawingRule) {
  const uint8_t* shadow = shadow_table();
  std::array<uint8_t, 256> expected_shadow{};
  fill_shadow_table(expected_shadow);
  EXPECT_EQ(std::vector<uint8_t>(shadow, shadow + 256), std::vector<uint8_t>(expected_shadow.begin(), expected_shadow.end()));

  // A 3 x 2 source drawn into a 4 x 3 target at (1, 1).
  const std::vector<uint8_t> src = {0, 1, 50, 60, 70, 0};
  auto target = [] { return std::vector<uint8_t>(12, 100); };
  std::vector<uint8_t> t = target();
  draw_image_block(t.data() + 5, 4, src.data(), 3, 3, 2, kImageTransparent);
  EXPECT_EQ(t, (std::vector<uint8_t>{100, 100, 100, 100, 100, 100, shadow[100], 50, 100, 60, 70, 100}));
  std::vector<uint8_t> t2 = target();
  EXPECT_EQ(draw_and_classify(t2.data() + 5, 4, src.data(), 3, 3, 2), kImageTransparent);
  EXPECT_EQ(t2, t);

  std::vector<uint8_t> copy = target();
  draw_image_block(copy.data() + 5, 4, src.data(), 3, 3, 2, kImageOpaque);  // rows copied as they are
  EXPECT_EQ(copy, (std::vector<uint8_t>{100, 100, 100, 100, 100, 0, 1, 50, 100, 60, 70, 0}));
  std::vector<uint8_t> none = target();
  draw_image_block(none.data(), 4, src.data(), 3, 3, 2, kImageBlank);
  EXPECT_EQ(none, target());
  const std::vector<uint8_t> zeros(6, 0), colours(6, 9);
  EXPECT_EQ(draw_and_classify(none.data(), 4, zeros.data(), 3, 3, 2), kImageBlank);
  EXPECT_EQ(none, target());
  EXPECT_EQ(draw_and_classify(none.data(), 4, colours.data(), 3, 3, 2), kImageOpaque);
}

TEST(ImageTypes, IconFile) {
  std::vector<uint8_t> px = pattern(kPictureBytes);
  px[0] = 0;   // bottom-left: transparent
  px[33] = 0;  // row 1, column 1
  const std::vector<uint8_t> f = icon_file_of(px.data());
  ASSERT_EQ(f.size(), kIconFileBytes);
  auto u32 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24); };
  EXPECT_EQ(u32(14), 2216u);
  EXPECT_EQ(u32(18), 22u);
  EXPECT_EQ(u32(22), 40u);
  EXPECT_EQ(u32(30), 64u);   // height: colour plane and mask
  EXPECT_EQ(u32(62), 0u);    // colour 0 is black
  const std::array<RgbQuad, 256> pal = standard_palette();
  EXPECT_EQ(f[62 + 4 * 80], pal[80].blue);
  EXPECT_EQ(f[62 + 4 * 80 + 2], pal[80].red);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1086, f.begin() + 2110), px);
  EXPECT_EQ(f[2110], 0x80);      // row 0: pixel 0 masked
  EXPECT_EQ(f[2110 + 4], 0x40);  // row 1: pixel 1 masked
  EXPECT_EQ(f[2111], 0);
}

TEST(ImageTypes, PointerPlanesAndHotSpot) {
  std::vector<uint8_t> px(kPictureBytes, 0);
  px[0] = 5;    // bottom-left (plane row 31): inverted
  px[1] = 212;  // white
  px[2] = 220;  // black
  PointerShape none = pointer_of(px.data());
  EXPECT_EQ(none.hot_x, 16);
  EXPECT_EQ(none.hot_y, 16);
  // Plane row 31, first byte: pixels 0..7, highest bit first.
  EXPECT_EQ(none.and_plane[31 * 4], 0b10011111);
  EXPECT_EQ(none.xor_plane[31 * 4], 0b11000000);
  EXPECT_EQ(none.and_plane[0], 0xFF);  // the top row is transparent
  EXPECT_EQ(none.xor_plane[0], 0);

  px[3] = 67;   // shade 5 of its colour: black
  px[4] = 64;   // shade 2: white
  px[5] = 150;  // transparent
  px[6] = 40;   // inverted
  px[32 * 2 + 3] = 100;
  px[32 * 31 + 9] = 80;  // top row, column 9: the last such pixel in scan order
  PointerShape hot = pointer_of(px.data());
  EXPECT_EQ(hot.and_plane[31 * 4], 0b10000111);
  EXPECT_EQ(hot.xor_plane[31 * 4], 0b11001010);
  EXPECT_EQ(hot.hot_x, 9);
  EXPECT_EQ(hot.hot_y, 0);

  Picture p = new_picture();
  std::copy(px.begin(), px.end(), picture_for_writing(p));
  EXPECT_EQ(&picture_pointer(p), &picture_pointer(p));  // made once
  EXPECT_EQ(picture_pointer(p).hot_x, 9);
}

}  // namespace
}  // namespace velmo

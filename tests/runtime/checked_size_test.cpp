/*
 * Pins down the limits of size arithmetic: products and sums held to a budget, pixel counts of
 * images and sprites, and how much output a packed stream can yield. The first two tests walk
 * tables where -1 stands for a refused size; the last probes both sides of a bound. The tests
 * share no state.
 */
#include "runtime/checked_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/image_codec.hpp"
#include "graphics/sprite_type.hpp"

using namespace velmo;

TEST(CheckedSize, ProductsAndSumsNeverWrap) {
  struct Case {
    const char* name;
    int64_t a, b, budget, product, sum;  // -1: refused
  };
  // 2^32 x 2^32 is 2^64, which wraps to 0 in 64 bits and would look within budget if compared
  // after multiplying; the sum, 2^33, still fits.
  const Case cases[] = {
      {"small", 3, 4, 100, 12, 7},
      {"at the budget", 10, 10, 100, 100, 20},
      {"one past it", 101, 1, 100, -1, -1},
      {"zero", 0, INT64_MAX, INT64_MAX, 0, INT64_MAX},
      {"a negative operand", -1, 5, 100, -1, -1},
      // The map that wrapped: 2147352580 x 1073807362 x 8 is 64 in 64-bit arithmetic.
      {"the wrapping map", 2147352580, 1073807362, kBudgetSquares, -1, -1},
      {"past 2^63", int64_t(1) << 32, int64_t(1) << 32, INT64_MAX, -1, int64_t(1) << 33},
      {"sum past the budget", 1, INT64_MAX, INT64_MAX, INT64_MAX, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(size_product(c.a, c.b, c.budget), c.product) << c.name;
    EXPECT_EQ(size_sum(c.a, c.b, c.budget), c.sum) << c.name;
  }
  // -1 passes through a chain of products.
  EXPECT_EQ(size_product(size_product(1 << 20, 1 << 20, 1 << 30), 1, INT64_MAX), -1);
}

TEST(CheckedSize, ImagesAndSpritesHoldToThePixelAndFrameBudgets) {
  struct Case {
    const char* name;
    int64_t phases, directions, w, h;
    int64_t pixels;  // -1: over budget
  };
  // Image count and pixel total are limited separately: 65537 images fail even at 0 x 0, while 16
  // images fail on their 2^30 pixels.
  const Case cases[] = {
      {"one 32 x 32 image", 1, 1, 32, 32, 1024},
      {"8192 x 8192, the largest square image", 1, 1, 8192, 8192, int64_t(1) << 26},
      {"a side past 32767", 1, 1, 32768, 1, -1},
      {"16 images of 8192 x 8192 (96 bytes of record)", 16, 1, 8192, 8192, -1},
      {"2048 frames of 8192 x 8192", 2048, 1, 8192, 8192, -1},
      {"65536 one-pixel images", 1024, 64, 1, 1, 65536},
      {"65537 images", 65537, 1, 0, 0, -1},
      {"images of no pixels", 4, 4, 0, 7, 0},
      {"no phases", 0, 1, 1, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sprite_pixels(c.phases, c.directions, c.w, c.h), c.pixels) << c.name;
    EXPECT_EQ(sprite_within_budget(c.phases, c.directions, c.w, c.h), c.pixels >= 0) << c.name;
  }
  // This is 67106816, 2048 short of 2^26, so one more row of 32767 goes past it.
  EXPECT_EQ(image_pixels(32767, 2048), 32767 * 2048);
  EXPECT_EQ(image_pixels(32767, 2049), -1);  // past 2^26 pixels
}

TEST(CheckedSize, CodecBytesMustBeAbleToMakeTheirPixels) {
  // Every stream byte holds at most eight code bits; a six-bit code makes at most 22 bytes.
  EXPECT_TRUE(stream_fills(22, 0));
  EXPECT_FALSE(stream_fills(23, 0));
  EXPECT_TRUE(stream_fills(codec_output_bound(3000), 3000));
  EXPECT_FALSE(stream_fills(uint64_t(1) << 26, 4));
  // A stream byte holds 8/6 of a six-bit code, so it makes at most 22 x 8/6, about 29.3 bytes.
  // Dividing by 29 and adding 1 gives 2314099 stream bytes, which is enough.
  EXPECT_TRUE(stream_fills(uint64_t(1) << 26, (uint64_t(1) << 26) / 29 + 1));
}

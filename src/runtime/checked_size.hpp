// Sizes computed from outside bytes (program containers, sprite files, input scripts):
// arithmetic that cannot wrap, and the budgets every reader holds a record to. A record
// over its budget is refused: a run takes the type's empty value in its place, a tool
// names the record and fails. The same numbers hold in `run`, `build`, `info`, `extract`
// and `decompile`, so a program the tools accept is one the engine loads as it is.
#pragma once
#include <cstdint>

namespace velmo {

// The pixels of one image, and of all the images of one sprite together.
inline constexpr int64_t kBudgetPixels = int64_t(1) << 26;
// Image sides are kept as 16-bit values.
inline constexpr int64_t kBudgetSide = 32767;
// The images (phases x directions) of one sprite: each is an object of its own, so a few
// bytes must not ask for millions of one-pixel images.
inline constexpr int64_t kBudgetFrames = int64_t(1) << 16;
// The squares of one map.
inline constexpr int64_t kBudgetSquares = int64_t(1) << 22;
// Decoded 16-bit samples of one sound (1 GB).
inline constexpr int64_t kBudgetSamples = int64_t(1) << 29;
// Bytes of one sound made at run time.
inline constexpr int64_t kBudgetBytes = int64_t(1) << 30;
// Bytes the lists of a program's GLOBAL take when it is loaded (64 M numbers' worth).
inline constexpr int64_t kBudgetListBytes = int64_t(1) << 29;
// Platform events an input script may make (a `type` character makes up to five).
inline constexpr int64_t kBudgetEvents = int64_t(1) << 20;
// Levels an element tree may nest (a top-level element lies at level 1). The builder,
// the compiler, the executor and the tools walk the tree by recursion, one or more calls
// a level: this keeps each walk within the stack of every host, the web build's
// included, with room to spare. A child's program never nests a thousand levels.
inline constexpr int32_t kBudgetNesting = 1024;

// a * b when both are at least 0 and the product is at most `budget`; -1 otherwise (also
// when an operand is -1 already, so that products chain).
constexpr int64_t size_product(int64_t a, int64_t b, int64_t budget) {
  if (a < 0 || b < 0) return -1;
  if (a != 0 && b > budget / a) return -1;
  return a * b <= budget ? a * b : -1;
}

// a + b when both are at least 0 and the sum is at most `budget`; -1 otherwise.
constexpr int64_t size_sum(int64_t a, int64_t b, int64_t budget) {
  if (a < 0 || b < 0 || a > budget || b > budget - a) return -1;
  return a + b;
}

// The pixels of a w x h image within the sides and the pixel budget, or -1.
constexpr int64_t image_pixels(int64_t w, int64_t h) {
  if (w > kBudgetSide || h > kBudgetSide) return -1;
  return size_product(w, h, kBudgetPixels);
}

// The pixels of all p x d images of a sprite of w x h pixels within the frame and pixel
// budgets, or -1.
constexpr int64_t sprite_pixels(int64_t phases, int64_t directions, int64_t w, int64_t h) {
  const int64_t frames = size_product(phases, directions, kBudgetFrames);
  if (frames < 1) return -1;
  return size_product(frames, image_pixels(w, h), kBudgetPixels);
}

}  // namespace velmo

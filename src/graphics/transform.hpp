// Transformations of Background values: mirroring, resizing, brightness and rotation.
// The fast variants stay on palette indexes (nearest pixel, palette remapping); the smooth
// ones filter in a working format of five channels per pixel and come back through the
// colour lookup, optionally with error diffusion.
//
// Every operation acts on a value the caller owns: it is made unique (or replaced by a
// fresh image) first, and left decoded.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/image_types.hpp"

namespace velmo {

// Working pixels: blue, green, red, transparency, shadow (0..255 each); rows bottom-up.
struct WorkingImage {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;  // 5 * w * h
  uint8_t* at(int32_t x, int32_t y) { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 5; }
  const uint8_t* at(int32_t x, int32_t y) const {
    return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 5;
  }
};

WorkingImage to_working(const uint8_t* pixels, int32_t w, int32_t h);
// Palette indexes for the working pixels into `out` (w * h bytes).
void from_working(const WorkingImage& in, uint8_t* out, bool dither);
// The cubic filter along x (to width d) or along y (to height d).
WorkingImage resample_rows(const WorkingImage& in, int32_t d);
WorkingImage resample_columns(const WorkingImage& in, int32_t d);

void mirror_x(Background& b);
void mirror_y(Background& b);
// To w x h pixels (1 .. 32767); nearest pixel or smooth. Results beyond the image size
// limit give the empty background.
void resize(Background& b, int32_t w, int32_t h, bool smooth, bool dither);
// Colours multiplied by |factor| (at most 1000).
void brightness(Background& b, double factor, bool smooth);
// Counter-clockwise by `angle` radians; quarter and half turns are exact.
void rotate(Background& b, double angle, bool smooth, bool dither);

// background_resize: sizes in squares, absent ones (beyond 32768 pixels) kept in
// proportion, negative ones mirroring.
Background background_resized(const Background& image, double w, double h, bool smooth, bool dither);

}  // namespace velmo

// PNG reading for the web build (no libpng there): the same results as the desktop's reader.
#pragma once
#include "platform/png_codec.hpp"

namespace velmo {

std::string web_png_decode(std::span<const uint8_t> bytes, const PngPalette& palette, int max_side,
                           int64_t max_pixels, PngImage& out);

}  // namespace velmo

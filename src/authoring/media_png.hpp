// PNG files as the source form of pictures, backgrounds and sprite sheets.
//
// Written PNGs are 8-bit paletted with the engine's palette, so every pixel value comes
// back exactly: index 0 (transparent) is fully transparent and index 1 (shadow) is half
// transparent black. PNGs made elsewhere are brought onto the palette: pixels with
// alpha below 64 become transparent, below 192 shadow, the rest take the palette colour
// of the same value or else the nearest one.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmo {

// Palette indices, rows from the top as in the file.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a PNG of up to 32767 x 32767 pixels; returns an error text, empty on success.
std::string decode_png(std::span<const uint8_t> bytes, IndexedImage& out);
// Encodes a paletted PNG with the engine's palette.
std::vector<uint8_t> encode_png(const IndexedImage& image);

// Rows flipped between the file's top-down order and the engine's bottom-up order.
std::vector<uint8_t> flip_rows(const uint8_t* pixels, int width, int height);

}  // namespace velmo

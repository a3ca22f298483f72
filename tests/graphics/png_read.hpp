// Reads a PNG back for tests: 8-bit RGB only, pixels as 0xRRGGBB, top-down.
#pragma once
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmo::test {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Returns false when the file cannot be opened, libpng reports an error or the format is not 8-bit
// RGB; out may then be partly filled.
inline bool read_png_rgb(const std::string& path, RgbImage& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  std::vector<png_byte> row;
  // libpng reports an error by jumping back here with a non-zero value, so a damaged file skips
  // the reading and still reaches the clean-up below.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  else if (ok) {
    png_init_io(png, f);
    png_read_info(png, info);
    ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
    if (ok) {
      out.width = int(png_get_image_width(png, info));
      out.height = int(png_get_image_height(png, info));
      out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
      row.resize(size_t(out.width) * 3);
      for (int y = 0; y < out.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < out.width; ++x)
          out.pixels[size_t(y) * size_t(out.width) + size_t(x)] =
              uint32_t(row[size_t(x) * 3]) << 16 | uint32_t(row[size_t(x) * 3 + 1]) << 8 | row[size_t(x) * 3 + 2];
      }
      png_read_end(png, nullptr);
    }
  }
  // Either struct is null if its creation failed, so only the existing ones are handed over.
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  std::fclose(f);
  return ok;
}

// A file that cannot be opened gives the same empty vector as an empty file, so two missing files
// compare equal.
inline std::vector<unsigned char> file_bytes(const std::string& path) {
  std::vector<unsigned char> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  return b;
}

}  // namespace velmo::test

#include "graphics/png_file.hpp"

#include <png.h>

#include <cstdio>
#include <vector>

namespace velmo {

std::string write_png_rgb(const std::string& path, int width, int height, const uint32_t* rgb) {
  if (width < 1 || height < 1) return "nothing to write to " + path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot write " + path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(size_t(width) * 3);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      const uint32_t* src = rgb + size_t(y) * size_t(width);
      for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3 + 0] = png_byte(src[x] >> 16);
        row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
        row[size_t(x) * 3 + 2] = png_byte(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    std::remove(path.c_str());
    return "cannot write " + path;
  }
  return "";
}

}  // namespace velmo

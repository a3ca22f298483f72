/*
 * Encodes the whole image in memory before opening the file, so a failed encoding leaves an
 * existing file as it was.
 */
#include "graphics/png_file.hpp"

#include <cstdio>
#include <vector>

#include "platform/png_codec.hpp"

namespace velmo {

std::string write_png_rgb(const std::string& path, int width, int height, const uint32_t* rgb) {
  if (width < 1 || height < 1) return "nothing to write to " + path;
  const PngCodecTable* codec = png_codec();
  std::vector<uint8_t> bytes;
  if (!codec || !codec->encode_rgb(width, height, rgb, bytes)) return "cannot write " + path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot write " + path;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered bytes and can fail after a complete fwrite, so both results count; a
  // partial file is removed.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    return "cannot write " + path;
  }
  return "";
}

}  // namespace velmo

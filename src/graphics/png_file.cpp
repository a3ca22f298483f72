/*
 * Encodes the pixels in memory through the platform's PNG codec and passes the finished bytes to
 * replace_file, so a failed encoding returns before the target is touched.
 */
#include "graphics/png_file.hpp"

#include <vector>

#include "platform/png_codec.hpp"
#include "platform/replace_file.hpp"

namespace velmo {

std::string write_png_rgb(const std::string& path, int width, int height, const uint32_t* rgb) {
  if (width < 1 || height < 1) return "nothing to write to " + path;
  const PngCodecTable* codec = png_codec();
  std::vector<uint8_t> bytes;
  if (!codec || !codec->encode_rgb(width, height, rgb, bytes)) return "cannot write " + path;
  if (!replace_file(path, bytes)) return "cannot write " + path;
  return "";
}

}  // namespace velmo

// Writes 24-bit PNG files (snapshots of the board). The bytes depend only on the pixels,
// so the same board always gives the same file.
#pragma once
#include <cstdint>
#include <string>

namespace velmo {

// `rgb` holds width x height pixels, top-down, as 0xRRGGBB. Returns an error message,
// empty on success.
std::string write_png_rgb(const std::string& path, int width, int height, const uint32_t* rgb);

}  // namespace velmo

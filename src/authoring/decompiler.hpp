// The decompiler: any program container image back to source text.
#pragma once
#include <string>
#include <vector>

#include "authoring/image.hpp"
#include "authoring/media_source.hpp"

namespace velmo {

// Without media: the program's pictures, backgrounds, maps and sprites are left out.
std::string decompile_program(const ProgramImage& img);
// With media: their sections are written too, images as PNG files named after
// `media_stem` (paths relative to the source), added to `files`.
std::string decompile_program(const ProgramImage& img, const std::string& media_stem, std::vector<MediaFile>& files);

}  // namespace velmo

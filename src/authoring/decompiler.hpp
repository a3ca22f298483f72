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

// Without media; `error` names the first element the source form cannot hold (empty
// when there is none).
std::string decompile_program(const ProgramImage& img, std::string& error);

// With media, and checked: the source builds into a container canonically equal to
// `img`. Returns false with `error` naming the element that cannot be written; `source`
// and `files` are then left empty.
bool decompile_checked(const ProgramImage& img, const std::string& media_stem, std::vector<MediaFile>& files,
                       std::string& source, std::string& error);

// Builds `source` (a decompiled program without media), takes the media records of
// `original`, and returns the first canonical difference between the two, "" when equal.
std::string rebuilt_difference(const ProgramImage& original, const std::string& source);

}  // namespace velmo

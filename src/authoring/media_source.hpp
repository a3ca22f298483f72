// Media in the source form: the pictures, backgrounds, maps and sprites sections, built
// into container records from PNG files and grids, and written back from records.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "authoring/image.hpp"
#include "authoring/source_parser.hpp"

namespace velmo {

enum class MediaKind : int { picture, background, map, sprite };

// Names of the media entries, per kind, to the entry's index in its list.
struct MediaNames {
  std::map<std::string, int32_t> names[4];
  const std::map<std::string, int32_t>& of(MediaKind k) const { return names[int(k)]; }
};

// The media kind of a section head ("pictures", "backgrounds", "maps", "sprites").
bool media_section_kind(const std::string& head, MediaKind& kind);

// Builds one section into `img`; files are read relative to `dir`. False with `error`
// set (FILE:LINE) at the first problem.
bool build_media_section(const Node& section, MediaKind kind, const std::string& file, const std::string& dir,
                         ProgramImage& img, MediaNames& names, SourceError& error);

// Sections must be built in this order: maps refer to pictures by name.
inline constexpr MediaKind kMediaOrder[4] = {MediaKind::picture, MediaKind::background, MediaKind::map,
                                             MediaKind::sprite};

// ---- back to source ----

struct MediaFile {
  std::string name;  // relative to the source
  std::vector<uint8_t> bytes;
};

// The source name of entry k of a kind in decompiled programs.
std::string media_entry_name(MediaKind kind, int32_t k);

// Source lines of every media section of `img` (empty when it has no media records);
// images go to PNG files named "STEM.picture0.png" and so on, added to `files`.
std::string decompile_media(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>& files);

// Every image of the program as a PNG file: pictures, backgrounds, sprite sheets, and each
// map drawn from its pictures (velmo extract).
std::vector<MediaFile> extract_media(const ProgramImage& img);

}  // namespace velmo

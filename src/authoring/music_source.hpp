// Music in the source form: the music section names Standard MIDI Files beside the
// source; each becomes one MUSIC record holding the file's bytes as they are, so a
// container decompiled and built again gives back every byte.
//
//   music
//     theme "theme.mid"
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "authoring/image.hpp"
#include "authoring/media_source.hpp"
#include "authoring/source_parser.hpp"

namespace velmo {

// The head of the section.
inline constexpr const char* kMusicSection = "music";

// Builds the section into img.music, reading files relative to `dir`; `names` gets each
// entry's index. False with `error` set at the first problem.
bool build_music_section(const Node& section, const std::string& file, const std::string& dir, ProgramImage& img,
                         std::map<std::string, int32_t>& names, SourceError& error);

// The record of a piece of no bytes (a music variable declared without a value).
std::vector<uint8_t> empty_music_record();

// The source name of piece k in decompiled programs.
std::string music_entry_name(int32_t k);

// The section's source lines (empty without music); each piece goes to "STEM.musicK.mid",
// added to `files`.
std::string decompile_music(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>& files);

// Every piece as "musicK.mid" (velmo extract).
std::vector<MediaFile> extract_music(const ProgramImage& img);

}  // namespace velmo

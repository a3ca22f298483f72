// Sounds in the source form: the `sounds` section of WAV files, built into SOUND records,
// and the records written back as WAV files. PCM stays PCM; a compressed WAVE file keeps
// its format header in front of its data, as the engine expects.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "authoring/image.hpp"
#include "authoring/media_source.hpp"
#include "authoring/source_parser.hpp"

namespace velmo {

// Builds the entries of a `sounds` section into img.sounds; names go to `names`.
bool build_sounds_section(const Node& section, const std::string& file, const std::string& dir, ProgramImage& img,
                          std::map<std::string, int32_t>& names, SourceError& error);

// A SOUND record (header and data) from the bytes of a WAV file; an error text otherwise.
std::string sound_record_from_wav(const std::vector<uint8_t>& wav, std::vector<uint8_t>& record);
// The WAV file of a SOUND record; false for a record that does not hold a readable sound.
bool wav_from_sound_record(const std::vector<uint8_t>& record, std::vector<uint8_t>& wav);
// An empty sound's record.
std::vector<uint8_t> empty_sound_record();

// The `sounds` section of a decompiled program (empty without sounds); the files go to
// "STEM.sound0.wav" and so on.
std::string decompile_sounds(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>& files);
// Every sound as "sound0.wav" and so on (velmo extract).
std::vector<MediaFile> extract_sounds(const ProgramImage& img);

}  // namespace velmo

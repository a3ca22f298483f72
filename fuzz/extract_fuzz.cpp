// Any container through the tools' readers: `info` (the description and the canonical
// listing), `extract` (every picture, map, background, sprite, sound and piece of music
// written as a file) and the media half of `decompile` (the same as files and source
// sections). Nothing reads outside the input; a record too large to hold is
// refused rather than allocated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "authoring/canonical.hpp"
#include "authoring/image.hpp"
#include "authoring/info.hpp"
#include "authoring/media_source.hpp"
#include "authoring/music_source.hpp"
#include "authoring/sound_source.hpp"
#include "loader/locate.hpp"

#include "container_mutator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exact size: reads past the end are caught
  velmo::LocatedProgram p = velmo::locate_container(bytes);
  velmo::ProgramImage img;
  if (!velmo::read_image(p.bytes, velmo::kDefaultScrambleKey, img).empty()) return 0;
  (void)velmo::describe_image(img);
  (void)velmo::canonical_listing(img);
  (void)velmo::extract_media(img);
  (void)velmo::extract_sounds(img);
  (void)velmo::extract_music(img);
  std::vector<velmo::MediaFile> files;
  (void)velmo::decompile_media(img, "game", files);
  return 0;
}

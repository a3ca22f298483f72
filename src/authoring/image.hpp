// A program container as plain data: what the builder produces, the decompiler and
// `velmo info` read, and the writer turns into bytes. Reading keeps every byte that the
// format carries (names, extra fields, the palette), so a container read and written
// again comes out as it went in.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "loader/container.hpp"
#include "loader/element.hpp"

namespace velmo {

struct LanguageBlock {
  int32_t id = 9;
  int32_t code_page = 1252;
  std::vector<std::string> texts;  // plain bytes (unscrambled)
  bool operator==(const LanguageBlock&) const = default;
};

struct ProgramImage {
  bool scrambled = false;
  uint32_t format = kContainerFormat;
  BufferEntry entries[kBufferCount];  // names, counts and extra fields as read/written
  std::vector<std::string> imports;
  std::vector<Element> global, local, program;
  std::vector<double> reals;
  int32_t default_language = 9;
  std::vector<LanguageBlock> languages;
  std::vector<uint8_t> bools;
  // Media records kept as their raw bytes (one record each, length fields included);
  // their own readers decode them.
  std::vector<std::vector<uint8_t>> pictures, maps, backgrounds, sprites, sounds, music;
  std::vector<uint8_t> palette;  // the PALETTE buffer as stored
  std::vector<uint8_t> class_bytes, struc_bytes;
};

// Fills the default buffer names, counts and extra fields (as a builder writes them).
void init_entries(ProgramImage& img);

// Reads a container. Returns an error text, empty on success; malformed buffers give
// a clear error naming the buffer and never read outside `bytes`.
std::string read_image(std::span<const uint8_t> bytes, uint8_t scramble_key, ProgramImage& out);

// Writes the container; counts and sizes are recomputed from the contents.
std::vector<uint8_t> write_image(const ProgramImage& img, uint8_t scramble_key);

}  // namespace velmo

/*
 * Names a file by its leading bytes so that a refusal can say what the file is. not_a_program_text
 * decides whether the container reader's reason stands; if not, it asks describe_file_kind, which
 * tries RIFF, then the table of magics, then plain text. An empty phrase means unknown and leaves
 * the reason unchanged. printable works separately, on finished message text.
 */
#include "loader/file_kind.hpp"

#include <cstdio>
#include <cstring>

namespace velmo {
namespace {

struct KindByMagic {
  size_t offset;
  const char* magic;  // compared for its strlen(), or `length` bytes when set
  size_t length;
  const char* phrase;
};

// Longer magics first where one starts another.
const KindByMagic kKinds[] = {
    {0, "\x7f" "ELF", 4, "an ELF executable (a Linux program or library)"},
    {0, "MZ", 2, "a Windows executable without a velmo program in it"},
    {0, "\x89PNG\r\n\x1a\n", 8, "a PNG picture"},
    {0, "\xff\xd8\xff", 3, "a JPEG picture"},
    {0, "GIF8", 4, "a GIF picture"},
    {0, "BM", 2, "a BMP picture"},
    {0, "MThd", 4, "a MIDI tune"},
    {0, "OggS", 4, "an Ogg sound"},
    {0, "ID3", 3, "an MP3 sound"},
    {0, "fLaC", 4, "a FLAC sound"},
    {0, "PK\x03\x04", 4, "a ZIP archive"},
    {0, "\x1f\x8b", 2, "a gzip-compressed file"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "VSPR", 4, "a sprite file (load it in a program with sprite_load)"},
    {0, "!<arch>\n", 8, "a Debian package or library archive"},
    {0, "#!", 2, "a script"},
};

}  // namespace

std::string describe_file_kind(std::span<const uint8_t> b) {
  // RIFF files say what they hold at offset 8.
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0) {
    // The size check above covers bytes 8 to 11 read here; a bare 4-byte "RIFF" falls through and
    // ends as "a text file".
    if (std::memcmp(b.data() + 8, "WAVE", 4) == 0) return "a WAVE sound";
    return "a RIFF file";
  }
  for (const KindByMagic& k : kKinds)
    if (b.size() >= k.offset + k.length && std::memcmp(b.data() + k.offset, k.magic, k.length) == 0)
      return k.phrase;
  // looks_like_text accepts zero bytes, so without the empty test an empty file would be called
  // text.
  if (!b.empty() && looks_like_text(b)) return "a text file";
  return "";
}

bool looks_like_text(std::span<const uint8_t> b) {
  const size_t n = b.size() < 65536 ? b.size() : 65536;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = b[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    // Bytes from 0x80 up pass, so UTF-8 text counts, without its encoding being checked.
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string not_a_program_text(std::span<const uint8_t> file, const LocatedProgram& located, const std::string& status) {
  const bool holds_none = located.kind == ProgramKind::unknown ||
                          (located.kind == ProgramKind::packed_executable && located.bytes.empty());
  if (!holds_none) return status;
  const std::string kind = describe_file_kind(file);
  if (kind.empty()) return status;
  return "not a velmo program: it is " + kind;
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned matters: as a signed char, 0xC3 would be negative, compare below 0x20 and break up
  // UTF-8 letters.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      // Escape 0x1B gives "<0x1B>", six characters and the terminator, which fits.
      char buf[8];
      std::snprintf(buf, sizeof buf, "<0x%02X>", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace velmo

/*
 * Turns a container into a text report: header facts, the buffer table, the languages, the three
 * element trees and the counts of constants and media. Buffer sizes and counts are taken from a
 * fresh write of the image, while the extra fields come from the image itself. The trees are
 * printed in array order, indented by depth, with captions taken from the default language and
 * converted to UTF-8.
 */
#include "authoring/info.hpp"

#include <cstdio>

#include "values/code_page_text.hpp"
#include "authoring/element_names.hpp"
#include "loader/tree.hpp"

namespace velmo {
namespace {

// Output is cut at 511 characters, because snprintf keeps room for the final zero; captions are
// therefore joined as std::string instead.
std::string printf_string(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

const char* const kBlockNames[] = {"standard", "?", "GLOBAL", "LOCAL", "PROGRAM"};

}  // namespace

std::string describe_image(const ProgramImage& img) {
  std::string o;
  o += printf_string("magic      %s (%s)\n", img.scrambled ? "REL 1" : "VEL 1", img.scrambled ? "scrambled texts" : "plain");
  o += printf_string("format     %u\n", img.format);
  o += "buffers    no. name      size      count   extra\n";
  // Sizes as the writer lays them out.
  std::vector<uint8_t> bytes = write_image(img, kDefaultScrambleKey);
  uint64_t total = kContainerHeaderSize;
  for (int i = 0; i < kBufferCount; ++i) {
    // The size and count of buffer i lie at 16 + 32 * i and 20 + 32 * i, so for i = 2 at bytes 80
    // and 84.
    uint32_t size = read_u32(bytes.data() + 16 + 32 * i);
    uint32_t count = read_u32(bytes.data() + 20 + 32 * i);
    const BufferEntry& e = img.entries[i];
    o += printf_string("           %2d  %-8.8s %8u  %8u   %d %d %d %d\n", i, kBufferNames[i], size, count, e.extra[0],
                       e.extra[1], e.extra[2], e.extra[3]);
    total += size;
  }
  o += printf_string("size       %llu bytes\n", (unsigned long long)total);
  o += printf_string("languages  default %d:", img.default_language);
  for (const auto& b : img.languages) o += printf_string(" %d (code page %d)", b.id, b.code_page);
  o += "\n";

  // Stays at the first block when no language has the default id; of several blocks with that id
  // the last one wins.
  int default_block = 0;
  for (size_t b = 0; b < img.languages.size(); ++b)
    if (img.languages[b].id == img.default_language) default_block = int(b);
  auto caption = [&](int32_t k) -> std::string {
    // An empty language list has to be caught first, because default_block is 0 even then.
    if (img.languages.empty() || k < 0 || size_t(k) >= img.languages[size_t(default_block)].texts.size()) return "";
    const LanguageBlock& b = img.languages[size_t(default_block)];
    return code_page_to_utf8(b.texts[size_t(k)], b.code_page);
  };

  for (auto [name, arr] : {std::pair{"GLOBAL", &img.global}, std::pair{"LOCAL", &img.local},
                           std::pair{"PROGRAM", &img.program}}) {
    o += printf_string("%s (%zu elements)\n", name, arr->size());
    TreeShape t = tree_shape(*arr);
    std::vector<int> depth(arr->size(), 0);
    for (size_t i = 0; i < arr->size(); ++i) {
      // Takes the parent's depth as already worked out, so a parent has to stand before its
      // children in the array.
      if (t.parent[i] >= 0) depth[i] = depth[size_t(t.parent[i])] + 1;
      const Element& e = (*arr)[i];
      const ElementName* n = element_by_id(e.id);
      std::string line = printf_string("%5zu ", i) + std::string(size_t(depth[i]) * 2 + 2, ' ');
      line += n ? n->name : ("@" + std::to_string(e.id));
      line += printf_string(" (%d)", e.id);
      // Block 0 prints nothing; a block number outside the table shows as "?" with its index kept.
      if (e.ref_block != 0) line += printf_string(" ref %s:%d", e.ref_block < 5 && e.ref_block >= 0 ? kBlockNames[e.ref_block] : "?", e.ref_index);
      if (e.data_block >= 0)
        line += printf_string(" data %s:%d", e.data_block < kBufferCount ? kBufferNames[e.data_block] : "?", e.data_index);
      if (e.caption >= 0) line += " \"" + caption(e.caption) + "\"";
      if (e.icon >= 0) line += printf_string(" icon %d", e.icon);
      if (e.flags & kAbsentMask) line += " [off]";
      o += line + "\n";
    }
  }
  o += printf_string("REAL %zu, BOOL %zu, PICTURE %zu, MAP %zu, BACKGRND %zu, SPRITE %zu, SOUND %zu, MUSIC %zu\n",
                     img.reals.size(), img.bools.size(), img.pictures.size(), img.maps.size(), img.backgrounds.size(),
                     img.sprites.size(), img.sounds.size(), img.music.size());
  return o;
}

}  // namespace velmo

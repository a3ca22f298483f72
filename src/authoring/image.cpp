/*
 * Converts between the bytes of a program container and a ProgramImage, in both directions.
 * Reading splits the buffers into imports, elements, numbers, texts and media records, while the
 * class, struc and palette buffers stay raw bytes. Writing rebuilds sizes and most counts from
 * those lists, but takes names, extra fields and the counts of the raw buffers from img.entries.
 * That table must therefore be filled first, by read_image for an existing container or by
 * init_entries for a new image. Errors travel as strings, and an empty one means success.
 */
#include "authoring/image.hpp"

#include <array>
#include <cstring>

#include "runtime/little_endian.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

void put_bytes(std::vector<uint8_t>& o, const void* p, size_t n) {
  auto b = static_cast<const uint8_t*>(p);
  o.insert(o.end(), b, b + n);
}

// The index is zero-based, so a fault in the third record is reported as "record 2".
std::string record_error(int buffer, size_t k) {
  return std::string("buffer ") + kBufferNames[buffer] + ": record " + std::to_string(k) +
         " runs past the end of the buffer";
}

// Splits a media buffer into its records; `record_size` reads one record's head and
// returns its total size, or 0 when the head itself does not fit.
template <class SizeOf>
std::string split_records(const Container& c, int buffer, SizeOf record_size,
                          std::vector<std::vector<uint8_t>>& out) {
  const uint8_t* p = c.buffer(buffer);
  size_t left = c.buffer_size(buffer);
  for (size_t k = 0; k < c.count(buffer); ++k) {
    uint64_t n = record_size(p, left);
    // The comparison is done in 64 bits before n is narrowed to size_t, so a huge stored length is
    // rejected here instead of wrapping. Records already split off stay in `out`.
    if (n == 0 || n > left) return record_error(buffer, k);
    // Each record keeps its own head, which lets write_image join the records again without
    // rebuilding any lengths.
    out.emplace_back(p, p + n);
    p += n;
    left -= size_t(n);
  }
  return "";
}

// Size of a "u32 length, then bytes" image starting at p, or 0 when it does not fit.
uint64_t sized_blob(const uint8_t* p, size_t left, size_t head) {
  if (left < head + 4) return 0;
  return head + 4 + uint64_t(read_u32(p + head));
}

}  // namespace

// Resets only the buffer table and the palette; the other lists of `img` are left as they are.
void init_entries(ProgramImage& img) {
  for (int i = 0; i < kBufferCount; ++i) {
    BufferEntry& e = img.entries[i];
    e = BufferEntry{};
    // Names fill a fixed 8-byte field padded with spaces and carry no terminator, so the padding
    // must come before the copy.
    std::memset(e.name, ' ', 8);
    std::memcpy(e.name, kBufferNames[i], std::strlen(kBufferNames[i]));
  }
  // PALETTE: the 224 colours of the standard palette as blue, green, red, 0.
  img.palette.clear();
  std::array<RgbQuad, 256> colours = standard_palette();
  for (int k = 0; k < 224; ++k) {
    const RgbQuad& q = colours[size_t(k)];
    img.palette.insert(img.palette.end(), {q.blue, q.green, q.red, 0});
  }
  // write_image takes this count from the entry and does not derive it from the palette bytes, so
  // it has to match the 224 colours (896 bytes) added above.
  img.entries[kPaletteBuffer].count = 224;
  img.entries[kTextBuffer].extra[0] = 1;
  img.entries[kPictureBuffer].extra[0] = 1;
  img.entries[kBackgroundBuffer].extra[0] = 1;
  img.entries[kSpriteBuffer].extra[0] = 1;
}

// `img` is untouched when the container does not open. After that it is reset and filled step by
// step, so a later error leaves it partly filled. `key` matters only for a scrambled container.
std::string read_image(std::span<const uint8_t> bytes, uint8_t key, ProgramImage& img) {
  Container c;
  if (ContainerStatus s = open_container(bytes.data(), bytes.size(), c); s != ContainerStatus::ok)
    return std::string(container_status_text(s));
  img = ProgramImage{};
  img.scrambled = c.scrambled;
  if (bytes.size() >= 8) img.format = read_u32(bytes.data() + 4);
  for (int i = 0; i < kBufferCount; ++i) img.entries[i] = c.entries[i];

  {  // IMPORT
    ByteReader r = buffer_reader(c, kImportBuffer);
    for (uint32_t k = 0; k < c.count(kImportBuffer); ++k) {
      uint8_t n = r.u8();
      const uint8_t* s = r.take(n);
      if (r.failed) return record_error(kImportBuffer, k);
      img.imports.emplace_back(reinterpret_cast<const char*>(s), n);
    }
  }
  for (auto [buffer, list] : {std::pair{kGlobalBuffer, &img.global}, std::pair{kLocalBuffer, &img.local},
                              std::pair{kProgramBuffer, &img.program}}) {
    ByteReader r = buffer_reader(c, buffer);
    for (uint32_t k = 0; k < c.count(buffer); ++k) {
      // An element is a fixed 32-byte record; the three element buffers share this layout and
      // differ only in the list they fill.
      const uint8_t* e = r.take(32);
      if (!e) return record_error(buffer, k);
      Element el;
      std::memcpy(&el, e, 32);  // eight little-endian i32 on a little-endian host
      list->push_back(el);
    }
  }
  {
    ByteReader r = buffer_reader(c, kRealBuffer);
    for (uint32_t k = 0; k < c.count(kRealBuffer); ++k) {
      double d = r.f64();
      if (r.failed) return record_error(kRealBuffer, k);
      img.reals.push_back(d);
    }
  }
  {  // TEXT: language blocks of `count` texts each
    const BufferEntry& t = c.entries[kTextBuffer];
    img.default_language = t.extra[2];
    ByteReader r = buffer_reader(c, kTextBuffer);
    int32_t blocks = t.extra[1];
    // The loop below would take a negative number as no blocks at all and drop the texts silently,
    // so it is refused here.
    if (blocks < 0) return "buffer TEXT: negative number of language blocks";
    for (int32_t b = 0; b < blocks; ++b) {
      LanguageBlock lb;
      lb.id = r.i32();
      lb.code_page = r.i32();
      for (uint32_t k = 0; k < t.count && !r.failed; ++k) {
        uint32_t n = r.u32();
        const uint8_t* s = r.take(n);
        // An empty text may come back as a null pointer without being an error; only a null with a
        // nonzero length ends the loop.
        if (!s && n) break;
        std::string text(reinterpret_cast<const char*>(s ? s : reinterpret_cast<const uint8_t*>("")), n);
        // Subtracting from the key modulo 256 is its own inverse, so write_image uses the same
        // formula. With key 10, byte 200 becomes 66, and 66 becomes 200 again.
        if (c.scrambled)
          for (char& ch : text) ch = char(uint8_t(key - uint8_t(ch)));
        lb.texts.push_back(std::move(text));
      }
      if (r.failed) return "buffer TEXT: language block " + std::to_string(b) + " runs past the end";
      img.languages.push_back(std::move(lb));
    }
  }
  {
    ByteReader r = buffer_reader(c, kBoolBuffer);
    // Each value is one byte, so the whole buffer is taken at once and an error names record 0
    // wherever the data ends.
    const uint8_t* b = r.take(c.count(kBoolBuffer));
    if (!b && c.count(kBoolBuffer)) return record_error(kBoolBuffer, 0);
    if (b) img.bools.assign(b, b + c.count(kBoolBuffer));
  }
  std::string err;
  // Stores the message in `err` and tells whether it is non-empty, so each media step can test and
  // return it in one statement.
  auto fail = [&](std::string e) { return err = std::move(e), !err.empty(); };
  if (fail(split_records(c, kPictureBuffer, [](const uint8_t* p, size_t l) { return sized_blob(p, l, 0); },
                         img.pictures)))
    return err;
  if (fail(split_records(c, kMapBuffer,
                         [](const uint8_t* p, size_t l) -> uint64_t {
                           if (l < 8) return 0;
                           int64_t w = read_i32(p), h = read_i32(p + 4);
                           if (w < 0 || h < 0) return 0;
                           // Width and height take 8 bytes and each cell another 8, so a 3 by 2
                           // map is 8 + 48 = 56 bytes.
                           return 8 + uint64_t(w) * uint64_t(h) * 8;
                         },
                         img.maps)))
    return err;
  if (fail(split_records(c, kBackgroundBuffer, [](const uint8_t* p, size_t l) { return sized_blob(p, l, 8); },
                         img.backgrounds)))
    return err;
  if (fail(split_records(c, kSpriteBuffer,
                         [](const uint8_t* p, size_t l) -> uint64_t {
                           if (l < 32) return 0;
                           int64_t ph = read_i32(p), dirs = read_i32(p + 4);
                           // Values below 1 count as 1, so 3 and 0 still give three images.
                           uint64_t images = uint64_t(ph < 1 ? 1 : ph) * uint64_t(dirs < 1 ? 1 : dirs);
                           uint64_t n = 32;
                           for (uint64_t k = 0; k < images; ++k) {
                             // The images vary in length, so the size is found by walking them.
                             // Lengths 10, 20 and 30 give 32 + 14 + 24 + 34 = 104. Checking
                             // against `l` at each step keeps the reads inside the buffer and ends
                             // the loop early when the image count is too large.
                             if (n + 4 > l) return 0;
                             n += 4 + uint64_t(read_u32(p + n));
                             if (n > l) return 0;
                           }
                           return n;
                         },
                         img.sprites)))
    return err;
  if (fail(split_records(c, kSoundBuffer,
                         [](const uint8_t* p, size_t l) -> uint64_t {
                           if (l < 12) return 0;
                           // The data length is the first field of the 12-byte head, not the last
                           // one as in sized_blob.
                           return 12 + uint64_t(read_u32(p));
                         },
                         img.sounds)))
    return err;
  if (fail(split_records(c, kMusicBuffer, [](const uint8_t* p, size_t l) { return sized_blob(p, l, 0); },
                         img.music)))
    return err;
  img.palette.assign(c.buffer(kPaletteBuffer), c.buffer(kPaletteBuffer) + c.buffer_size(kPaletteBuffer));
  img.class_bytes.assign(c.buffer(kClassBuffer), c.buffer(kClassBuffer) + c.buffer_size(kClassBuffer));
  img.struc_bytes.assign(c.buffer(kStrucBuffer), c.buffer(kStrucBuffer) + c.buffer_size(kStrucBuffer));
  return "";
}

// Reading the result back needs the same `key` if the image is scrambled. `img` is not changed;
// adjustments go into a local copy of its entries.
std::vector<uint8_t> write_image(const ProgramImage& img, uint8_t key) {
  std::vector<uint8_t> buf[kBufferCount];
  uint32_t count[kBufferCount] = {};
  BufferEntry entries[kBufferCount];
  for (int i = 0; i < kBufferCount; ++i) entries[i] = img.entries[i];

  for (const auto& n : img.imports) {
    // The length is stored in one byte, so longer names are cut to 255.
    size_t len = n.size() > 255 ? 255 : n.size();
    buf[kImportBuffer].push_back(uint8_t(len));
    put_bytes(buf[kImportBuffer], n.data(), len);
  }
  count[kImportBuffer] = uint32_t(img.imports.size());
  buf[kClassBuffer] = img.class_bytes;
  buf[kStrucBuffer] = img.struc_bytes;
  count[kClassBuffer] = entries[kClassBuffer].count;
  count[kStrucBuffer] = entries[kStrucBuffer].count;
  for (auto [b, list] : {std::pair{kGlobalBuffer, &img.global}, std::pair{kLocalBuffer, &img.local},
                         std::pair{kProgramBuffer, &img.program}}) {
    for (const Element& e : *list) put_bytes(buf[b], &e, 32);
    count[b] = uint32_t(list->size());
  }
  // Copies the host's own byte order, as for the elements above, so the output relies on a
  // little-endian host.
  for (double d : img.reals) put_bytes(buf[kRealBuffer], &d, 8);
  count[kRealBuffer] = uint32_t(img.reals.size());

  size_t texts = 0;
  // All language blocks share one text count, so the longest sets it and shorter ones are filled
  // up with empty texts. Blocks of 3 and 5 texts give a count of 5, with two empty texts added to
  // the first.
  for (const auto& lb : img.languages) texts = std::max(texts, lb.texts.size());
  for (const auto& lb : img.languages) {
    append_u32(buf[kTextBuffer], uint32_t(lb.id));
    append_u32(buf[kTextBuffer], uint32_t(lb.code_page));
    for (size_t k = 0; k < texts; ++k) {
      std::string t = k < lb.texts.size() ? lb.texts[k] : std::string();
      if (img.scrambled)
        for (char& ch : t) ch = char(uint8_t(key - uint8_t(ch)));
      append_u32(buf[kTextBuffer], uint32_t(t.size()));
      put_bytes(buf[kTextBuffer], t.data(), t.size());
    }
  }
  count[kTextBuffer] = uint32_t(texts);
  entries[kTextBuffer].extra[1] = int32_t(img.languages.size());
  entries[kTextBuffer].extra[2] = img.default_language;

  buf[kBoolBuffer] = img.bools;
  count[kBoolBuffer] = uint32_t(img.bools.size());
  for (auto [b, list] : {std::pair{kPictureBuffer, &img.pictures}, std::pair{kMapBuffer, &img.maps},
                         std::pair{kBackgroundBuffer, &img.backgrounds}, std::pair{kSpriteBuffer, &img.sprites},
                         std::pair{kSoundBuffer, &img.sounds}, std::pair{kMusicBuffer, &img.music}}) {
    for (const auto& rec : *list) put_bytes(buf[b], rec.data(), rec.size());
    count[b] = uint32_t(list->size());
  }
  buf[kPaletteBuffer] = img.palette;
  count[kPaletteBuffer] = entries[kPaletteBuffer].count;

  std::vector<uint8_t> out;
  put_bytes(out, img.scrambled ? kScrambledMagic : kPlainMagic, 4);
  append_u32(out, img.format);
  append_u32(out, kContainerHeaderSize);
  append_u32(out, kBufferCount);
  // One 32-byte table row per buffer: size, count, name and four extra values. No offsets are
  // written, so the buffer data below must follow in the same order as the rows.
  for (int i = 0; i < kBufferCount; ++i) {
    append_u32(out, uint32_t(buf[i].size()));
    append_u32(out, count[i]);
    put_bytes(out, entries[i].name, 8);
    for (int k = 0; k < 4; ++k) append_u32(out, uint32_t(entries[i].extra[k]));
  }
  for (int i = 0; i < kBufferCount; ++i) put_bytes(out, buf[i].data(), buf[i].size());
  return out;
}

}  // namespace velmo

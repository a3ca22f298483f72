/*
 * Turns the bytes of a program container into a ProgramImage and back. read_image opens the
 * container, then fills the image buffer by buffer and stops at the first error text. Media
 * buffers are only cut into raw records: split_records asks a size function per format how long
 * the next record is. write_image lays the same fields out again, so the two must agree on the
 * order and width of what they read and write. Both put texts through the same key step when the
 * container is scrambled, and init_entries prepares the directory fields that write_image copies.
 */
#include "authoring/image.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "authoring/element_names.hpp"
#include "graphics/image_codec.hpp"
#include "loader/tree.hpp"
#include "runtime/checked_size.hpp"
#include "runtime/little_endian.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// Appends n bytes exactly as they lie in memory, so a double or an Element goes out in the host's
// byte order.
void put_bytes(std::vector<uint8_t>& o, const void* p, size_t n) {
  auto b = static_cast<const uint8_t*>(p);
  o.insert(o.end(), b, b + n);
}

std::string record_error(int buffer, size_t k) {
  return std::string("buffer ") + kBufferNames[buffer] + ": record " + std::to_string(k) +
         " runs past the end of the buffer";
}

// A record that asks for more than its budget (runtime/checked_size.hpp), named as the
// decompiled source names it.
std::string record_over(int buffer, size_t k, const char* entry, const std::string& what) {
  return std::string("buffer ") + kBufferNames[buffer] + ": record " + std::to_string(k) + " (" + entry +
         std::to_string(k) + ") " + what;
}

// Splits a media buffer into its records; `record_size` reads one record's head and
// returns its total size, or 0 when the head itself does not fit; it sets `over` when
// the record asks for more than its budget.
template <class SizeOf>
std::string split_records(const Container& c, int buffer, SizeOf record_size,
                          std::vector<std::vector<uint8_t>>& out) {
  // Records carry no index: the next one starts where the last one ended, so a single wrong size
  // would shift all that follow.
  const uint8_t* p = c.buffer(buffer);
  size_t left = c.buffer_size(buffer);
  for (size_t k = 0; k < c.count(buffer); ++k) {
    std::string over;
    uint64_t n = record_size(p, left, over);
    // Tested before the size, because a size function may set `over` and still return 0, which
    // would otherwise give the vaguer message about the buffer's end.
    if (!over.empty()) return over;
    // The size is 64 bits wide, so a stored length near 4 GiB plus its head cannot wrap round to a
    // small number and pass this test.
    if (n == 0 || n > left) return record_error(buffer, k);
    out.emplace_back(p, p + n);
    p += n;
    left -= size_t(n);
  }
  return "";
}

// Size of a "u32 length, then bytes" image starting at p, or 0 when it does not fit.
uint64_t sized_blob(const uint8_t* p, size_t left, size_t head) {
  // `head` counts the bytes before the length field. With a head of 8 and a stored length of 100
  // the record takes 8 + 4 + 100 = 112 bytes; the caller still has to compare that with what is
  // left.
  if (left < head + 4) return 0;
  return head + 4 + uint64_t(read_u32(p + head));
}

std::string times(int64_t a, int64_t b) { return std::to_string(a) + " x " + std::to_string(b); }

// MAP: width, height, then 8 bytes a square.
uint64_t map_record_size(const uint8_t* p, size_t left, size_t k, std::string& over) {
  if (left < 8) return 0;
  const int64_t w = read_i32(p), h = read_i32(p + 4);
  if (w < 0 || h < 0) return 0;
  // A negative product means the budget is exceeded. A 20 x 15 map has 300 squares and so takes 8
  // + 300 * 8 = 2408 bytes.
  const int64_t squares = size_product(w, h, kBudgetSquares);
  if (squares < 0) {
    over = record_over(kMapBuffer, k, "map_", "asks for " + times(w, h) + " squares, more than the " +
                                                   std::to_string(kBudgetSquares) + " a map may have");
    return 0;
  }
  return 8 + uint64_t(squares) * 8;
}

// BACKGRND: width, height, then the image's codec bytes.
uint64_t background_record_size(const uint8_t* p, size_t left, size_t k, std::string& over) {
  const uint64_t n = sized_blob(p, left, 8);
  if (n == 0) return 0;
  const int64_t w = read_i32(p), h = read_i32(p + 4);
  // The record's length is known even when its dimensions make no sense, so it is kept as raw
  // bytes and the records after it can still be found.
  if (w < 1 || h < 1) return n;  // no image at all: unreadable, not too large
  // The pixel budget is tested first, so w * h is only multiplied out for dimensions that passed
  // it. The 12 taken off n are width, height and the length field.
  if (image_pixels(w, h) < 0)
    over = record_over(kBackgroundBuffer, k, "background_", "asks for " + times(w, h) + " pixels, more than an image may have");
  else if (!stream_fills(uint64_t(w * h), n - 12))
    over = record_over(kBackgroundBuffer, k, "background_",
                       "holds " + std::to_string(n - 12) + " codec bytes, too few for " + times(w, h) + " pixels");
  return n;
}

// SPRITE: a 32-byte head, then each image's codec bytes.
uint64_t sprite_record_size(const uint8_t* p, size_t l, size_t k, std::string& over) {
  if (l < 32) return 0;
  // A count of zero or less is taken as 1, so even such a sprite is read as having one image.
  const int64_t phases = std::max(read_i32(p), 1), directions = std::max(read_i32(p + 4), 1);
  const int64_t w = read_u16(p + 12), h = read_u16(p + 14);
  // The lengths alone must fit the buffer before the budget is worth asking.
  const int64_t images = size_product(phases, directions, int64_t(l / 4));
  // An image needs at least its 4-byte length, so `l` bytes hold at most l / 4 of them. With 100
  // bytes left, 6 x 5 = 30 images are refused here as a record that does not fit, before the loop
  // below could run on a made-up count.
  if (images < 0) return 0;
  if (sprite_pixels(phases, directions, w, h) < 0) {
    over = record_over(kSpriteBuffer, k, "sprite_",
                       "asks for " + times(phases, directions) + " images of " + times(w, h) + " pixels, more than " +
                           std::to_string(kBudgetFrames) + " images or " + std::to_string(kBudgetPixels) +
                           " pixels a sprite may have");
    return 0;
  }
  // `n` is both the size so far and the offset of the next length field. Two images with streams
  // of 100 and 60 bytes give 32 + 104 + 64 = 200.
  uint64_t n = 32;
  for (int64_t i = 0; i < images; ++i) {
    // Makes sure the length field itself lies inside the buffer before it is read; the check after
    // the addition does the same for the stream.
    if (n + 4 > l) return 0;
    const uint32_t stream = read_u32(p + n);
    n += 4 + uint64_t(stream);
    if (n > l) return 0;
    if (!stream_fills(uint64_t(w * h), stream)) {
      over = record_over(kSpriteBuffer, k, "sprite_",
                         "image " + std::to_string(i) + " holds " + std::to_string(stream) + " codec bytes, too few for " +
                             times(w, h) + " pixels");
      return 0;
    }
  }
  return n;
}

}  // namespace

void init_entries(ProgramImage& img) {
  for (int i = 0; i < kBufferCount; ++i) {
    BufferEntry& e = img.entries[i];
    e = BufferEntry{};
    // Names fill eight bytes, padded with spaces and without a terminating zero, so a four-letter
    // name is followed by four spaces.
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
  // Has to be set here, since write_image takes the palette's count from the entry and does not
  // work it out from the 224 * 4 = 896 bytes.
  img.entries[kPaletteBuffer].count = 224;
  img.entries[kTextBuffer].extra[0] = 1;
  img.entries[kPictureBuffer].extra[0] = 1;
  img.entries[kBackgroundBuffer].extra[0] = 1;
  img.entries[kSpriteBuffer].extra[0] = 1;
}

// Returns at the first error. If the container cannot be opened, `img` is left as it was; after a
// later error it holds whatever was read so far, so use it only when the returned text is empty.
std::string read_image(std::span<const uint8_t> bytes, uint8_t key, ProgramImage& img) {
  Container c;
  if (ContainerStatus s = open_container(bytes.data(), bytes.size(), c); s != ContainerStatus::ok)
    return std::string(container_status_text(s));
  img = ProgramImage{};
  img.scrambled = c.scrambled;
  // The format number sits right after the 4-byte magic, where write_image puts it.
  if (bytes.size() >= 8) img.format = read_u32(bytes.data() + 4);
  for (int i = 0; i < kBufferCount; ++i) img.entries[i] = c.entries[i];

  {  // IMPORT
    ByteReader r = buffer_reader(c, kImportBuffer);
    for (uint32_t k = 0; k < c.count(kImportBuffer); ++k) {
      // One length byte, then that many characters. The single check of `failed` covers both reads
      // and comes before `s` is used.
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
      const uint8_t* e = r.take(32);
      if (!e) return record_error(buffer, k);
      Element el;
      std::memcpy(&el, e, 32);  // eight little-endian i32 on a little-endian host
      list->push_back(el);
    }
    // Every tool walks the tree by recursion (the decompiler, the checks it builds with).
    if (const int32_t deep = first_too_deep(tree_shape(*list), kBudgetNesting); deep >= 0) {
      // `deep` is the index of the offending element. An id without a known name is shown by
      // number, such as @345.
      const Element& el = (*list)[size_t(deep)];
      const ElementName* name = element_by_id(el.id);
      return too_deep_text(kBufferNames[buffer], deep, name ? std::string(name->name) : "@" + std::to_string(el.id));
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
    // The directory entry's count is the number of texts per block; the number of blocks is kept
    // in extra[1] and the default language in extra[2].
    int32_t blocks = t.extra[1];
    if (blocks < 0) return "buffer TEXT: negative number of language blocks";
    for (int32_t b = 0; b < blocks; ++b) {
      LanguageBlock lb;
      lb.id = r.i32();
      lb.code_page = r.i32();
      for (uint32_t k = 0; k < t.count && !r.failed; ++k) {
        uint32_t n = r.u32();
        const uint8_t* s = r.take(n);
        // A null pointer is accepted only for a text of length 0. Otherwise the loop ends before a
        // string is built from bytes that are not there.
        if (!s && n) break;
        std::string text(reinterpret_cast<const char*>(s ? s : reinterpret_cast<const uint8_t*>("")), n);
        // Subtracting from the key undoes itself modulo 256, so write_image uses the same step.
        // With key 10, byte 200 becomes 66, and 66 becomes 200 again.
        if (c.scrambled)
          for (char& ch : text) ch = char(uint8_t(key - uint8_t(ch)));
        lb.texts.push_back(std::move(text));
      }
      // Checked once per block, so an overstated block count ends at the first block that does not
      // fit instead of looping on.
      if (r.failed) return "buffer TEXT: language block " + std::to_string(b) + " runs past the end";
      img.languages.push_back(std::move(lb));
    }
  }
  {
    ByteReader r = buffer_reader(c, kBoolBuffer);
    const uint8_t* b = r.take(c.count(kBoolBuffer));
    // All flags are taken in one go, one byte each, so a short buffer is reported as record 0. An
    // empty buffer is no error.
    if (!b && c.count(kBoolBuffer)) return record_error(kBoolBuffer, 0);
    if (b) img.bools.assign(b, b + c.count(kBoolBuffer));
  }
  std::string err;
  // Stores the text in `err` and tells whether there was one, so that each call below can test and
  // return in one line.
  auto fail = [&](std::string e) { return err = std::move(e), !err.empty(); };
  // A record reader that knows which record it reads, for the messages that name it.
  auto counted = [](uint64_t (*size_of)(const uint8_t*, size_t, size_t, std::string&)) {
    // The counter lives in the returned lambda and goes up by one per call. It matches the record
    // number only if a fresh wrapper is made for each buffer and called once per record, in order.
    return [size_of, k = size_t(0)](const uint8_t* p, size_t l, std::string& over) mutable { return size_of(p, l, k++, over); };
  };
  if (fail(split_records(c, kPictureBuffer, [](const uint8_t* p, size_t l, std::string&) { return sized_blob(p, l, 0); },
                         img.pictures)))
    return err;
  if (fail(split_records(c, kMapBuffer, counted(map_record_size), img.maps))) return err;
  if (fail(split_records(c, kBackgroundBuffer, counted(background_record_size), img.backgrounds))) return err;
  if (fail(split_records(c, kSpriteBuffer, counted(sprite_record_size), img.sprites))) return err;
  if (fail(split_records(c, kSoundBuffer,
                         [](const uint8_t* p, size_t l, std::string&) -> uint64_t {
                           // A sound has a 12-byte head whose first field is the length of the
                           // data after it: a length of 1000 makes a record of 1012 bytes.
                           if (l < 12) return 0;
                           return 12 + uint64_t(read_u32(p));
                         },
                         img.sounds)))
    return err;
  if (fail(split_records(c, kMusicBuffer, [](const uint8_t* p, size_t l, std::string&) { return sized_blob(p, l, 0); },
                         img.music)))
    return err;
  img.palette.assign(c.buffer(kPaletteBuffer), c.buffer(kPaletteBuffer) + c.buffer_size(kPaletteBuffer));
  img.class_bytes.assign(c.buffer(kClassBuffer), c.buffer(kClassBuffer) + c.buffer_size(kClassBuffer));
  img.struc_bytes.assign(c.buffer(kStrucBuffer), c.buffer(kStrucBuffer) + c.buffer_size(kStrucBuffer));
  return "";
}

// Counts come from the lists, except for the class, struc and palette buffers: these are raw
// bytes, so whoever changes them must also set the count in their entry.
std::vector<uint8_t> write_image(const ProgramImage& img, uint8_t key) {
  std::vector<uint8_t> buf[kBufferCount];
  uint32_t count[kBufferCount] = {};
  BufferEntry entries[kBufferCount];
  for (int i = 0; i < kBufferCount; ++i) entries[i] = img.entries[i];

  for (const auto& n : img.imports) {
    // The length has to fit one byte, so a name of 300 characters is cut to its first 255.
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
  for (double d : img.reals) put_bytes(buf[kRealBuffer], &d, 8);
  count[kRealBuffer] = uint32_t(img.reals.size());

  // The format has one text count for all language blocks, so the longest block decides. Blocks of
  // 3 and 5 texts are both written with 5, the first filled up with two empty ones.
  size_t texts = 0;
  for (const auto& lb : img.languages) texts = std::max(texts, lb.texts.size());
  for (const auto& lb : img.languages) {
    append_u32(buf[kTextBuffer], uint32_t(lb.id));
    append_u32(buf[kTextBuffer], uint32_t(lb.code_page));
    for (size_t k = 0; k < texts; ++k) {
      // Works on a copy, because scrambling changes the characters and the image must stay plain.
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
    // The records still contain their own heads and length fields, so joining them end to end
    // gives the buffer.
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
  for (int i = 0; i < kBufferCount; ++i) {
    // A directory entry takes 32 bytes: size, count, the 8-byte name and four extra fields. No
    // offset is stored, so a buffer's place follows from the sizes before it.
    append_u32(out, uint32_t(buf[i].size()));
    append_u32(out, count[i]);
    put_bytes(out, entries[i].name, 8);
    for (int k = 0; k < 4; ++k) append_u32(out, uint32_t(entries[i].extra[k]));
  }
  // Must run in the same order as the directory loop above, without gaps.
  for (int i = 0; i < kBufferCount; ++i) put_bytes(out, buf[i].data(), buf[i].size());
  return out;
}

}  // namespace velmo

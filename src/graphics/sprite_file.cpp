/*
 * Converts between a sprite and its byte record: a 40-byte head, a colour table and the pixels of
 * its images. Reading checks the head before it sizes anything, reduces the colour table to a
 * 256-entry index map, collects the pixels raw or decoded, and creates the sprite once nothing can
 * be refused. Writing gathers the images into one block, encodes it and hands the record to the
 * sink in one call. Both work through callbacks with a context pointer, which MemoryBytes supplies
 * over a vector and a position shared by its source and its sink.
 */
#include "graphics/sprite_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "graphics/image_codec.hpp"
#include "runtime/little_endian.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'S', 'P', 'R'};
constexpr int32_t kMaxStill = 1024, kMaxWalking = 1024;
constexpr int32_t kMaxPhaseTime = 3600000;
constexpr double kMaxStepsPerSquare = 1000000;
constexpr int kWrittenColours = 224;


bool read_exactly(ByteSource& in, uint8_t* out, size_t n) { return in.read(in.ctx, out, n) == n; }

// n bytes into `out`, which grows only as the bytes arrive: a length field cannot make
// the reader allocate more than the file holds.
bool read_grown(ByteSource& in, std::vector<uint8_t>& out, size_t n) {
  // Growth goes in steps of 65536 bytes: a length of 200000 is read as three full chunks and one
  // of 3392. A false length therefore costs at most one chunk beyond the data present. A length of
  // 0 succeeds with an empty vector.
  constexpr size_t kChunk = 1 << 16;
  out.clear();
  while (out.size() < n) {
    const size_t want = std::min(kChunk, n - out.size()), at = out.size();
    out.resize(at + want);
    if (!read_exactly(in, out.data() + at, want)) return false;
  }
  return true;
}

struct Head {
  int32_t phases, directions, still, time, level;
  int32_t width, height;
  double steps;
  int32_t colours, compression;
};

// The order matters: the budget check comes last, so it sees only counts and sides already in
// range. A NaN in steps fails `h.steps >= 0`. Compression has no lower limit, and any value other
// than 1 is read as raw pixels.
bool head_ok(const Head& h) {
  return h.phases > 0 && h.phases <= kMaxSpritePhases && h.directions > 0 && h.directions <= kMaxSpriteDirections &&
         h.still > 0 && h.still <= kMaxStill && h.still <= h.phases && h.phases - h.still <= kMaxWalking &&
         h.width >= 1 && h.width <= kMaxImageSide && h.height >= 1 && h.height <= kMaxImageSide && h.time >= 0 &&
         h.time <= kMaxPhaseTime && h.steps >= 0 && h.steps <= kMaxStepsPerSquare && h.colours >= 10 &&
         h.colours <= 256 && h.compression <= 1 &&
         sprite_within_budget(h.phases, h.directions, h.width, h.height);
}

// A table entry as one value (blue, green, red, 0 in memory order).
uint32_t quad(const uint8_t* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24; }
// The reserved byte takes part, so a table entry equals an engine colour only when all four bytes
// agree.
uint32_t quad(const RgbQuad& q) { return uint32_t(q.blue) | uint32_t(q.green) << 8 | uint32_t(q.red) << 16 | uint32_t(q.reserved) << 24; }

}  // namespace

// ---- memory ----

ByteSource MemoryBytes::source() {
  ByteSource s;
  // The callbacks keep a pointer to this object, which must stay alive and in place while the
  // source is used.
  s.ctx = this;
  s.read = [](void* c, uint8_t* out, size_t n) {
    auto* m = static_cast<MemoryBytes*>(c);
    // A seek may leave the position past the end; that counts as nothing left, without the
    // subtraction wrapping around.
    const size_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
    const size_t k = n < left ? n : left;
    if (k) std::memcpy(out, m->bytes.data() + m->position, k);
    m->position += k;
    return k;
  };
  s.tell = [](void* c) { return int64_t(static_cast<MemoryBytes*>(c)->position); };
  s.seek = [](void* c, int64_t p) { static_cast<MemoryBytes*>(c)->position = p < 0 ? 0 : size_t(p); };
  return s;
}

// Writing overwrites from the shared position and extends the vector as needed. To read back what
// was written, the position must first be moved back.
ByteSink MemoryBytes::sink() {
  ByteSink s;
  s.ctx = this;
  s.write = [](void* c, const uint8_t* b, size_t n) {
    auto* m = static_cast<MemoryBytes*>(c);
    if (m->position + n > m->bytes.size()) m->bytes.resize(m->position + n);
    std::memcpy(m->bytes.data() + m->position, b, n);
    m->position += n;
    return true;
  };
  return s;
}

const PaletteState& engine_palette() {
  // Built on the first call; later calls return the same object, so the reference can be kept.
  static const std::unique_ptr<PaletteState> state = [] {
    auto s = std::make_unique<PaletteState>();
    build_palette(*s);
    return s;
  }();
  return *state;
}

// ---- reading ----

SpriteFileResult read_sprite_file(ByteSource in, const PaletteState& palette) {
  // Taken before the first read, so that refuse() can undo whatever has been consumed by then.
  const int64_t start = in.tell(in.ctx);
  auto refuse = [&] {
    in.seek(in.ctx, start);
    return SpriteFileResult{Sprite(), true};
  };
  uint8_t b[kSpriteFileHeadBytes];
  if (!read_exactly(in, b, sizeof b) || std::memcmp(b, kMagic, 4) != 0) return refuse();
  Head h;
  h.phases = read_i32(b + 4);
  h.directions = read_i32(b + 8);
  h.still = read_i32(b + 12);
  h.width = read_u16(b + 16);
  h.height = read_u16(b + 18);
  h.time = read_i32(b + 20);
  h.level = read_i32(b + 24);
  // Copied bytewise because the head buffer does not guarantee the alignment of a double.
  std::memcpy(&h.steps, b + 28, 8);
  h.colours = read_u16(b + 36);
  h.compression = int16_t(read_u16(b + 38));
  if (!head_ok(h)) return refuse();

  // The colour map: the file's colour 0 (and 1 in a full table) are the engine's own.
  std::vector<uint8_t> table(size_t(h.colours) * 4);
  if (!read_exactly(in, table.data(), table.size())) return refuse();
  const RgbQuad* engine = palette.bitmap_info.colours.data();
  std::memcpy(table.data(), &engine[0], 4);
  if (h.colours >= 224) std::memcpy(table.data() + 4, &engine[1], 4);
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    // A pixel byte may exceed the table: with 10 colours, indices 10 to 255 become black, so the
    // map is defined for every byte value.
    if (i >= h.colours) {
      map[i] = k_black_index;
      continue;
    }
    const uint8_t* q = table.data() + 4 * i;
    // Exact matches with engine colours 0 and 1 are taken before the general lookup, which keeps
    // their special indices. The table stores blue first, hence the reversed q[2], q[1], q[0].
    map[i] = quad(q) == quad(engine[0])   ? k_transparent_index
             : quad(q) == quad(engine[1]) ? k_shadow_index
                                          : colour_lookup(palette, q[2], q[1], q[0]);
  }

  const size_t image = size_t(h.width) * size_t(h.height);
  const size_t count = size_t(h.phases) * size_t(h.directions);
  std::vector<uint8_t> pixels;
  if (h.compression == 1) {
    pixels.resize(image * count);
    uint8_t nb[4];
    if (!read_exactly(in, nb, 4)) return refuse();
    const uint32_t n = uint32_t(read_i32(nb));
    // A short stream would leave most pixels to be filled with 0: a few bytes could
    // stand for the whole budget. The stream must be able to produce every pixel.
    if (image * count > codec_output_bound(n)) return refuse();
    std::vector<uint8_t> stream;
    if (!read_grown(in, stream, n)) return refuse();
    image_decode(stream.data(), stream.size(), pixels.data(), pixels.size(), h.width);
  } else if (!read_grown(in, pixels, image * count)) {
    return refuse();
  }

  // From here on nothing is refused, so no half-filled sprite is ever returned.
  Sprite s = new_sprite(h.phases, h.directions);
  SpriteObject* o = s.get_mutable();
  o->still = h.still;
  o->phase_time = h.time;
  o->level = h.level;
  o->steps_per_square = h.steps;
  for (size_t k = 0; k < count; ++k) {
    Background img = new_background(h.width, h.height);
    uint8_t* px = img.get_mutable()->pixels;
    const uint8_t* from = pixels.data() + k * image;
    for (size_t i = 0; i < image; ++i) px[i] = map[from[i]];
    o->images[k] = std::move(img);
  }
  return SpriteFileResult{std::move(s), false};
}

// ---- writing ----

bool write_sprite_file(ByteSink out, const Sprite& sprite) {
  const SpriteObject& s = *sprite;
  // The sprite must hold at least one image, since the first one fixes the size written in the
  // head. With a 32x32 first image, a 20x30 one gets 12 zero columns and 2 zero rows, while a
  // larger one is cropped.
  const Background& first = s.images[0];
  const int32_t w = first->width, h = first->height;
  const size_t image = size_t(w) * size_t(h);
  const size_t count = size_t(s.phases) * size_t(s.directions);
  std::vector<uint8_t> data;
  data.reserve(image * count);
  for (size_t k = 0; k < count; ++k) {
    const Background& img = s.images[k];
    const uint8_t* px = background_pixels(img);
    // Every image takes the first one's size; a smaller one is padded with 0.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        data.push_back(x < img->width && y < img->height ? px[size_t(y) * size_t(img->width) + size_t(x)] : 0);
  }
  std::vector<uint8_t> file(kWrittenColours * 4 + 40);
  // Clearing keeps the capacity of 936 bytes, enough for the head (40) and the table (224 x 4 =
  // 896).
  file.clear();
  file.insert(file.end(), kMagic, kMagic + 4);
  append_u32(file, uint32_t(s.phases));
  append_u32(file, uint32_t(s.directions));
  append_u32(file, uint32_t(s.still));
  append_u16(file, uint32_t(w));
  append_u16(file, uint32_t(h));
  append_u32(file, uint32_t(s.phase_time));
  append_u32(file, uint32_t(s.level));
  uint64_t bits;
  std::memcpy(&bits, &s.steps_per_square, 8);
  append_u32(file, uint32_t(bits));
  append_u32(file, uint32_t(bits >> 32));
  append_u16(file, kWrittenColours);
  append_u16(file, 1);
  // The table comes from the standard palette, and the pixel indices are written as they stand.
  const std::array<RgbQuad, 256> pal = standard_palette();
  for (int i = 0; i < kWrittenColours; ++i) {
    file.push_back(pal[size_t(i)].blue);
    file.push_back(pal[size_t(i)].green);
    file.push_back(pal[size_t(i)].red);
    file.push_back(0);
  }
  std::vector<uint8_t> stream = image_encode(data.data(), data.size(), w);
  append_u32(file, uint32_t(stream.size()));
  file.insert(file.end(), stream.begin(), stream.end());
  return out.write(out.ctx, file.data(), file.size());
}

}  // namespace velmo

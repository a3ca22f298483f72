#include "authoring/media_png.hpp"

#include <png.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "runtime/palette.hpp"

namespace velmo {
namespace {

constexpr int kMaxSide = 32767;
constexpr int64_t kMaxPixels = int64_t(1) << 26;  // as many as the engine keeps in one image
constexpr uint8_t kShadowAlpha = 128;

struct ReadCursor {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (c->bytes.size() - c->at < n) png_error(png, "the file ends early");
  std::memcpy(out, c->bytes.data() + c->at, n);
  c->at += n;
}

void write_bytes(png_structp png, png_bytep in, png_size_t n) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), in, in + n);
}
void flush_nothing(png_structp) {}

// libpng reports through longjmp; the message is kept for the caller.
void on_error(png_structp png, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(png));
  if (err) *err = msg;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// The palette written into PNGs: the engine's colours, 0 and 1 see-through.
struct ExportPalette {
  std::array<png_color, 256> colours{};
  std::array<png_byte, 2> alpha{0, kShadowAlpha};
};
const ExportPalette& export_palette() {
  static const ExportPalette p = [] {
    ExportPalette e;
    const std::array<RgbQuad, 256> pal = standard_palette();
    for (size_t i = 0; i < 256; ++i) e.colours[i] = png_color{pal[i].red, pal[i].green, pal[i].blue};
    return e;
  }();
  return p;
}

// Colours onto the palette: exact palette colours first, the 18-bit lookup otherwise.
struct ColourMatcher {
  std::unique_ptr<PaletteState> state = std::make_unique<PaletteState>();
  std::map<uint32_t, uint8_t> exact;
  bool lookup_ok = false;

  ColourMatcher() {
    lookup_ok = build_palette(*state);
    const std::array<RgbQuad, 256> pal = standard_palette();
    for (int i = 223; i >= 2; --i) exact[uint32_t(pal[size_t(i)].red) << 16 | uint32_t(pal[size_t(i)].green) << 8 | pal[size_t(i)].blue] = uint8_t(i);
  }
  uint8_t index(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
    if (a < 64) return 0;
    if (a < 192) return 1;
    auto it = exact.find(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    if (it != exact.end()) return it->second;
    if (lookup_ok) return colour_lookup(*state, r, g, b);
    return nearest_palette_index(standard_palette(), r, g, b);
  }
};
const ColourMatcher& matcher() {
  static const ColourMatcher m;
  return m;
}

bool palette_is_exported(png_structp png, png_infop info) {
  png_colorp colours = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &colours, &n) != PNG_INFO_PLTE || n < 1 || n > 256) return false;
  const ExportPalette& e = export_palette();
  for (int i = 0; i < n; ++i)
    if (colours[i].red != e.colours[size_t(i)].red || colours[i].green != e.colours[size_t(i)].green ||
        colours[i].blue != e.colours[size_t(i)].blue)
      return false;
  png_bytep alpha = nullptr;
  int na = 0;
  png_color_16p unused = nullptr;
  if (png_get_tRNS(png, info, &alpha, &na, &unused) != PNG_INFO_tRNS) return false;
  for (int i = 0; i < na; ++i) {
    const png_byte want = i < 2 ? e.alpha[size_t(i)] : 255;
    if (alpha[i] != want) return false;
  }
  return true;
}

}  // namespace

namespace {

// The libpng work of one read or write. It runs under setjmp, so everything that outlives
// a longjmp lives in the job, not in locals of the jumping frame.
struct ReadJob {
  ReadCursor cursor;
  std::string err;
  std::vector<uint8_t> raw;
  std::vector<png_bytep> rows;
  int width = 0, height = 0;
  bool direct = false;
};

bool run_read(ReadJob* job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->err, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &job->cursor, read_bytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  job->width = int(png_get_image_width(png, info));
  job->height = int(png_get_image_height(png, info));
  if (int64_t(job->width) * job->height > kMaxPixels) png_error(png, "the image has too many pixels");
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  job->direct = type == PNG_COLOR_TYPE_PALETTE && depth == 8 && palette_is_exported(png, info);
  if (!job->direct) {
    // Everything else arrives as 8-bit RGBA.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  if (stride != size_t(job->width) * (job->direct ? 1 : 4)) png_error(png, "unexpected pixel layout");
  job->raw.resize(stride * size_t(job->height));
  job->rows.resize(size_t(job->height));
  for (int y = 0; y < job->height; ++y) job->rows[size_t(y)] = job->raw.data() + size_t(y) * stride;
  png_read_image(png, job->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct WriteJob {
  const IndexedImage* image;
  std::vector<uint8_t> out;
  std::string err;
};

bool run_write(WriteJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job->err, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return false;
  }
  const IndexedImage& image = *job->image;
  png_set_write_fn(png, &job->out, write_bytes, flush_nothing);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const ExportPalette& e = export_palette();
  png_set_PLTE(png, info, e.colours.data(), 256);
  png_set_tRNS(png, info, e.alpha.data(), 2, nullptr);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + size_t(y) * size_t(image.width)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string decode_png(std::span<const uint8_t> bytes, IndexedImage& out) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return "not a PNG file";
  ReadJob job;
  job.cursor = ReadCursor{bytes, 0};
  if (!run_read(&job)) return job.err.empty() ? "damaged PNG" : "damaged PNG: " + job.err;
  IndexedImage img;
  img.width = job.width;
  img.height = job.height;
  if (job.direct) {
    img.pixels = std::move(job.raw);
  } else {
    const ColourMatcher& m = matcher();
    img.pixels.resize(size_t(img.width) * size_t(img.height));
    for (size_t k = 0; k < img.pixels.size(); ++k) {
      const uint8_t* p = job.raw.data() + k * 4;
      img.pixels[k] = m.index(p[0], p[1], p[2], p[3]);
    }
  }
  out = std::move(img);
  return "";
}

std::vector<uint8_t> encode_png(const IndexedImage& image) {
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height))
    return {};
  WriteJob job{&image, {}, {}};
  if (!run_write(&job)) return {};
  return std::move(job.out);
}

std::vector<uint8_t> flip_rows(const uint8_t* pixels, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(width), pixels + size_t(height - 1 - y) * size_t(width), size_t(width));
  return out;
}

}  // namespace velmo

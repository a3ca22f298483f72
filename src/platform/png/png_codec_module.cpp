// libpng's part of reading and writing PNG files, all in memory.
#include <png.h>

#include <cstring>

#include "platform/png_codec.hpp"

namespace velmo {
namespace {

struct ReadCursor {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

// Hands libpng the next `n` bytes. `at` does not pass the end of `bytes`, so the subtraction
// cannot wrap, and png_error does not return, so a short file never reaches the copy.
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
// The output is a vector, so there is nothing to flush. With a null callback libpng would use its
// own, which takes the io pointer for a FILE.
void flush_nothing(png_structp) {}

// libpng reports through longjmp; the message is kept for the caller.
void on_error(png_structp png, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(png));
  if (err) *err = msg;
  // libpng requires that an error handler does not return; this lands in the setjmp of run_read or
  // run_write.
  png_longjmp(png, 1);
}
// Warnings are dropped and the work goes on; libpng's default handler would print them to stderr.
void on_warning(png_structp, png_const_charp) {}

bool has_palette(png_structp png, png_infop info, const PngPalette& want) {
  png_colorp colours = nullptr;
  int n = 0;
  // The upper bound keeps the comparison below inside the 256 entries of `want.rgb`.
  if (png_get_PLTE(png, info, &colours, &n) != PNG_INFO_PLTE || n < 1 || n > 256) return false;
  for (int i = 0; i < n; ++i)
    if (colours[i].red != want.rgb[i][0] || colours[i].green != want.rgb[i][1] || colours[i].blue != want.rgb[i][2])
      return false;
  png_bytep alpha = nullptr;
  int na = 0;
  png_color_16p unused = nullptr;
  if (png_get_tRNS(png, info, &alpha, &na, &unused) != PNG_INFO_tRNS) return false;
  for (int i = 0; i < na; ++i) {
    // Entries from 2 on must be opaque: a file that lists 256 alpha values matches only if numbers
    // 2 to 255 are all 255.
    const png_byte expected = i < 2 ? want.alpha[i] : 255;
    if (alpha[i] != expected) return false;
  }
  return true;
}

// The libpng work of one read or write. It runs under setjmp, so everything that outlives
// a longjmp lives in the job, not in locals of the jumping frame.
struct ReadJob {
  ReadCursor cursor;
  const PngPalette* palette;
  int max_side;
  int64_t max_pixels;
  std::string err;
  // Pointers into image.pixels, one for each row; they hold only as long as `pixels` is not
  // resized again.
  std::vector<png_bytep> rows;
  PngImage image;
};

bool run_read(ReadJob* job) {
  // Passing &job->err as the error pointer is what lets on_error store its message in the job.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->err, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Any later libpng error comes back here with a nonzero value. `png` and `info` are set before
  // setjmp and not changed until the final destroy, so they can still be used to free the
  // structures.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  PngImage& image = job->image;
  png_set_read_fn(png, &job->cursor, read_bytes);
  png_set_user_limits(png, png_uint_32(job->max_side), png_uint_32(job->max_side));
  png_read_info(png, info);
  image.width = int(png_get_image_width(png, info));
  image.height = int(png_get_image_height(png, info));
  // Multiplied in 64 bits, as 65536 x 65536 would overflow an int. The test comes before the pixel
  // buffer is allocated, so a huge size in the header costs no memory.
  if (int64_t(image.width) * image.height > job->max_pixels) png_error(png, "the image has too many pixels");
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // Depth 8 means one byte for each pixel, so the rows can be taken over as indices unchanged. A
  // palette that differs in any colour sends the file down the RGBA path.
  image.indexed = type == PNG_COLOR_TYPE_PALETTE && depth == 8 && has_palette(png, info, *job->palette);
  if (!image.indexed) {
    // Everything else arrives as 8-bit RGBA.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Scales the samples as well as widening them: a 1-bit white pixel becomes 255, not 1.
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte where the pixels have no alpha channel by now; those that have one
    // keep it.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  // Must follow all the transformations above, so that the row size read next is that of the
  // converted pixels.
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  // The buffer is laid out for 1 or 4 bytes a pixel, so a row 10 pixels wide must be 10 or 40
  // bytes; anything else stops here before a row is written.
  if (stride != size_t(image.width) * (image.indexed ? 1 : 4)) png_error(png, "unexpected pixel layout");
  image.pixels.resize(stride * size_t(image.height));
  job->rows.resize(size_t(image.height));
  for (int y = 0; y < image.height; ++y) job->rows[size_t(y)] = image.pixels.data() + size_t(y) * stride;
  png_read_image(png, job->rows.data());
  // Reads the chunks after the pixels too, so a file cut off behind its image data still counts as
  // damaged.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::string png_decode(std::span<const uint8_t> bytes, const PngPalette& palette, int max_side, int64_t max_pixels,
                       PngImage& out) {
  // The length is tested first because the signature check reads 8 bytes. It consumes nothing: the
  // cursor starts at 0 and libpng reads the signature again.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return "not a PNG file";
  ReadJob job{ReadCursor{bytes, 0}, &palette, max_side, max_pixels, {}, {}, {}};
  if (!run_read(&job)) return job.err.empty() ? "damaged PNG" : "damaged PNG: " + job.err;
  // Reached only on success, so a failed read leaves `out` as it was.
  out = std::move(job.image);
  return "";
}

// One write: the header, then each row from `row(y, buffer)`.
struct WriteJob {
  int width, height, colour_type, level;
  const PngPalette* palette;  // for paletted files
  const void* source;
  void (*row)(const void* source, int width, int y, std::vector<png_byte>& buffer);
  // Filled again by `row` for each line and kept in the job, so that it is freed normally after an
  // error jump.
  std::vector<png_byte> buffer;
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
  png_set_write_fn(png, &job->out, write_bytes, flush_nothing);
  png_set_IHDR(png, info, png_uint_32(job->width), png_uint_32(job->height), 8, job->colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job->palette) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = png_color{job->palette->rgb[i][0], job->palette->rgb[i][1], job->palette->rgb[i][2]};
    png_set_PLTE(png, info, colours, 256);
    // Two alpha values are enough: PNG treats palette entries beyond the end of tRNS as opaque.
    png_set_tRNS(png, info, job->palette->alpha, 2, nullptr);
  }
  png_set_compression_level(png, job->level);
  png_write_info(png, info);
  for (int y = 0; y < job->height; ++y) {
    job->row(job->source, job->width, y, job->buffer);
    png_write_row(png, job->buffer.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Rows lie end to end without padding, so row y starts at y * width.
void indexed_row(const void* source, int width, int y, std::vector<png_byte>& buffer) {
  const auto* pixels = static_cast<const uint8_t*>(source) + size_t(y) * size_t(width);
  buffer.assign(pixels, pixels + width);
}

// Splits each pixel into red, green and blue bytes: 0x123456 gives 0x12, 0x34, 0x56. The casts cut
// off higher bits, so the top byte of a pixel is ignored.
void rgb_row(const void* source, int width, int y, std::vector<png_byte>& buffer) {
  const uint32_t* src = static_cast<const uint32_t*>(source) + size_t(y) * size_t(width);
  buffer.resize(size_t(width) * 3);
  for (int x = 0; x < width; ++x) {
    buffer[size_t(x) * 3 + 0] = png_byte(src[x] >> 16);
    buffer[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
    buffer[size_t(x) * 3 + 2] = png_byte(src[x]);
  }
}

bool png_encode_indexed(int width, int height, const uint8_t* pixels, const PngPalette& palette,
                        std::vector<uint8_t>& out) {
  // The values go to the fields by position, so their order must follow WriteJob; 9 is the
  // strongest zlib compression level.
  WriteJob job{width, height, PNG_COLOR_TYPE_PALETTE, 9, &palette, pixels, indexed_row, {}, {}, {}};
  if (!run_write(&job)) return false;
  out = std::move(job.out);
  return true;
}

bool png_encode_rgb(int width, int height, const uint32_t* rgb, std::vector<uint8_t>& out) {
  WriteJob job{width, height, PNG_COLOR_TYPE_RGB, 6, nullptr, rgb, rgb_row, {}, {}, {}};
  if (!run_write(&job)) return false;
  out = std::move(job.out);
  return true;
}

// Also filled by position, in the order decode, encode_indexed, encode_rgb of PngCodecTable.
const PngCodecTable kTable = {png_decode, png_encode_indexed, png_encode_rgb};

}  // namespace
}  // namespace velmo

// The module's one entry point (see platform/backend_module.hpp).
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kTable; }

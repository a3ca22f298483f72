// Painting and transformations with arbitrary coordinates, sizes, widths and angles: no
// shape writes outside its canvas (guard bytes stay), and every transformation leaves a
// valid image.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/drawing.hpp"
#include "graphics/transform.hpp"

namespace {

// A trap ends the process at the failing check, which the fuzzer records as a crash.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Reader {
  const uint8_t* p;
  size_t n;
  // Gives 0 once the input is used up, so the readers built on it need no length checks of their
  // own.
  uint8_t byte() { return n ? (--n, *p++) : 0; }
  // Four bytes, high byte first. Unless the low two bits are both 0, the result lies between -399
  // and 199: bytes 0, 0, 1, 1 make 257, then 64, then -36.
  int64_t coord() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | byte());
    // Mostly near the canvas, sometimes anywhere in 32 bits.
    return (v & 3) ? int64_t(v >> 2) % 300 - 100 : int64_t(v);
  }
  double number() {
    double d;
    uint8_t b[8];
    for (uint8_t& x : b) x = byte();
    std::memcpy(&d, b, 8);
    // An odd first byte gives -16 to 15.875 in steps of 1/8. Otherwise the eight bytes are taken
    // as they are, so NaN and infinities also reach the drawing code.
    if (b[0] & 1) return double(int8_t(b[1])) / 8;  // small values, most of the time
    return d;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  const int w = 1 + r.byte() % 96, h = 1 + r.byte() % 64;
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> buf(size_t(w) * h + 2 * kGuard, 77);
  velmo::Canvas c{buf.data() + kGuard, w, h, nullptr};
  std::memset(c.pixels, 223, size_t(w) * h);
  for (int op = 0; op < 16 && r.n; ++op) {
    const uint8_t colour = uint8_t(2 + r.byte() % 222);
    switch (r.byte() % 9) {
      case 0: velmo::pen_dot(c, r.coord(), r.coord(), r.coord(), colour); break;
      case 1: velmo::draw_line(c, r.coord(), r.coord(), r.coord(), r.coord(), r.byte() % 40, colour); break;
      case 2: velmo::draw_box(c, r.coord(), r.coord(), r.coord(), r.coord(), r.byte() % 40, colour); break;
      case 3: velmo::draw_fill_box(c, r.coord(), r.coord(), r.coord(), r.coord(), colour); break;
      case 4: velmo::draw_flood(c, r.coord(), r.coord(), colour); break;
      case 5: velmo::draw_circle(c, r.coord(), r.coord(), r.number(), r.number(), colour); break;
      case 6: velmo::draw_disc(c, r.coord(), r.coord(), r.number(), colour); break;
      case 7: velmo::draw_sphere(c, r.coord(), r.coord(), r.number(), colour); break;
      default: velmo::draw_triangle(c, r.coord(), r.coord(), r.coord(), r.coord(), r.coord(), r.coord(), colour); break;
    }
  }
  for (size_t i = 0; i < kGuard; ++i) check(buf[i] == 77 && buf[buf.size() - 1 - i] == 77);

  // A small background through a few transformations.
  const int bw = 1 + r.byte() % 40, bh = 1 + r.byte() % 40;
  velmo::Background b = velmo::new_background(bw, bh);
  uint8_t* px = b.get_mutable()->pixels;
  for (int i = 0; i < bw * bh; ++i) px[i] = r.byte();
  for (int op = 0; op < 4 && r.n; ++op) {
    const uint8_t flags = r.byte();
    switch (flags % 5) {
      case 0: velmo::mirror_x(b); break;
      case 1: velmo::mirror_y(b); break;
      case 2: {
        const double sw = std::fmod(r.number(), 3), sh = std::fmod(r.number(), 3);
        b = velmo::background_resized(b, sw, sh, flags & 8, flags & 16);
        break;
      }
      case 3: velmo::brightness(b, r.number(), flags & 8); break;
      default:
        // Each turn grows the picture by up to 1.4 a side; past 256 x 256 the sanitizer
        // build's turn takes seconds for what a release build does in milliseconds.
        if (int64_t(b->width) * b->height <= 65536) velmo::rotate(b, r.number(), flags & 8, flags & 16);
        break;
    }
    check(b->width >= 1 && b->height >= 1);
    check(velmo::background_pixels(b) != nullptr);
  }
  return 0;
}

// Mirroring, resizing, brightness and rotation of Background values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "graphics/sprite_file.hpp"
#include "graphics/transform.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// Transforms images stored as one palette index per pixel. The fast variants move or remap the
// indexes directly, while the smooth ones turn them into five-channel working pixels, filter those
// and look the colours up again. Content that changes size is built in a separate image or working
// copy, and a size beyond the limits leaves the caller's value as the empty background. A smooth
// rotation finishes through the smooth resize, and background_resized combines mirroring with
// resizing.
constexpr double kPi = std::numbers::pi;
constexpr double kTurnNear = 0.0001;

// The 64-bit parameters let rotate test doubled sides before any narrowing, and the side tests run
// first so the product stays small.
bool fits(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// A fresh w x h image in `b`, or the empty background when it would be too large.
uint8_t* fresh(Background& b, int64_t w, int64_t h) {
  // On null the value has already been emptied, so callers must test the pointer before writing.
  if (!fits(w, h)) {
    b.reset();
    return nullptr;
  }
  return background_replace_fresh(b, int32_t(w), int32_t(h));
}

// Pixels for writing new content (state 3).
uint8_t* rewrite(Background& b) {
  uint8_t* px = background_for_writing(b);
  // New content may no longer match the recorded class, so it is dropped here; mirroring and the
  // fast brightness keep theirs.
  b.get_mutable()->state = kImageUnclassified;
  return px;
}

// Round half to even, for magnitudes below 2^51 (the default rounding mode does it).
inline double round_even(double v) { return (v + 6755399441055744.0) - 6755399441055744.0; }

// NaN and out-of-range values fail the comparison and give INT32_MIN, because converting them
// directly would be undefined.
int32_t whole(double v) {
  const double r = std::nearbyint(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}

void nearest(Background& b, int32_t w, int32_t h) {
  const int32_t sw = b->width, sh = b->height;
  const uint8_t* src = background_pixels(b);
  Background out;
  uint8_t* dst = fresh(out, w, h);
  if (dst) {
    const double fx = double(sw) / double(w), fy = double(sh) / double(h);
    std::vector<int32_t> cols(static_cast<size_t>(w));
    // Going from 3 columns to 2, fx is 1.5 and columns 0 and 1 are taken; the minimum guards
    // against a product that rounds up to sw.
    for (int32_t i = 0; i < w; ++i) cols[size_t(i)] = std::min(int32_t(std::floor(fx * i)), sw - 1);
    for (int32_t j = 0; j < h; ++j) {
      const uint8_t* row = src + size_t(std::min(int32_t(std::floor(fy * j)), sh - 1)) * size_t(sw);
      uint8_t* o = dst + size_t(j) * size_t(w);
      for (int32_t i = 0; i < w; ++i) o[i] = row[cols[size_t(i)]];
    }
  }
  b = out;
}

void smooth_resize(Background& b, int32_t w, int32_t h, bool dither) {
  const int32_t sw = b->width, sh = b->height;
  if (!fits(w, h)) {
    b.reset();
    return;
  }
  WorkingImage work = to_working(background_pixels(b), sw, sh);
  // Shrinking the height first leaves fewer rows for the other pass, and growing it last keeps
  // that pass on the source rows. Each pass rounds to bytes, so swapping them can change the
  // result.
  if (h < sh) {
    work = resample_columns(work, h);
    if (w != sw) work = resample_rows(work, w);
  } else {
    if (w != sw) work = resample_rows(work, w);
    if (h != sh) work = resample_columns(work, h);
  }
  // The working image is a copy, so b can be replaced before its pixels are written.
  uint8_t* dst = fresh(b, w, h);
  if (dst) from_working(work, dst, dither);
}

}  // namespace

void mirror_x(Background& b) {
  uint8_t* px = background_for_writing(b);
  const size_t w = size_t(b->width);
  for (int32_t y = 0; y < b->height; ++y) std::reverse(px + size_t(y) * w, px + size_t(y + 1) * w);
}

void mirror_y(Background& b) {
  uint8_t* px = background_for_writing(b);
  const size_t w = size_t(b->width);
  // With an odd height the middle row stays: for 5 rows, 0 swaps with 4 and 1 with 3.
  for (int32_t j = 0, k = b->height - 1; j < k; ++j, --k)
    std::swap_ranges(px + size_t(j) * w, px + size_t(j + 1) * w, px + size_t(k) * w);
}

void resize(Background& b, int32_t w, int32_t h, bool smooth, bool dither) {
  if (w == b->width && h == b->height) return;
  background_pixels(b);  // decoded first
  if (smooth)
    smooth_resize(b, w, h, dither);
  else
    nearest(b, w, h);
}

void brightness(Background& b, double factor, bool smooth) {
  double f = std::fabs(factor);
  if (!(f == f)) return;  // NaN changes nothing
  f = std::min(f, 1000.0);
  if (f == 1) return;
  background_pixels(b);
  const PaletteState& pal = engine_palette();
  if (smooth) {
    uint8_t table[256];
    // With f = 1.5, 100 becomes 150, and 200 becomes 300, capped at 255.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::min(255.0, std::nearbyint(f * i)));
    WorkingImage work = to_working(background_pixels(b), b->width, b->height);
    // Steps over whole pixels and scales only the three colours, leaving transparency and shadow
    // alone.
    for (size_t i = 0; i < work.px.size(); i += 5)
      for (int c = 0; c < 3; ++c) work.px[i + size_t(c)] = table[work.px[i + size_t(c)]];
    from_working(work, rewrite(b), true);
    return;
  }
  uint8_t map[256];
  // Indexes 0 and 1 mean transparent and shadow, not colours, so they map to themselves.
  map[0] = 0;
  map[1] = 1;
  const auto part = [f](uint8_t c) { return uint8_t(std::min(255.0, std::nearbyint(f * c))); };
  for (int i = 2; i < 224; ++i) {
    const RgbQuad& q = pal.bitmap_info.colours[size_t(i)];
    map[i] = colour_lookup(pal, part(q.red), part(q.green), part(q.blue));
  }
  for (int i = 224; i < 256; ++i) map[i] = 223;
  uint8_t* px = background_for_writing(b);  // the state goes along: classes do not change
  for (size_t i = 0; i < size_t(b->width) * size_t(b->height); ++i) px[i] = map[px[i]];
}

void rotate(Background& b, double a, bool smooth, bool dither) {
  if (b->width < 1 || b->height < 1 || !std::isfinite(a)) return;
  constexpr double kUnwind = 804.247719318987;  // 256 pi
  // 256 pi is 128 full turns, so adding it keeps the direction: -pi/2 ends as 3 pi/2 after the
  // fmod below. The bound keeps the loop to about 1,250 additions.
  if (a < 0) {
    if (a > -1e6)
      while (a < 0) a += kUnwind;
    else
      a = std::fmod(a, kUnwind) + kUnwind;
  }
  a = std::fmod(a, 2 * kPi);
  if (std::fabs(a) < kTurnNear) return;
  const int32_t w0 = b->width, h0 = b->height;
  const uint8_t* src = background_pixels(b);
  if (std::fabs(a - kPi / 2) < kTurnNear || std::fabs(a - 3 * kPi / 2) < kTurnNear) {
    // Rows run bottom-up. In a 3 x 2 image, the lower-right pixel (2, 0) goes to (1, 2), the upper
    // right of the 2 x 3 result, on a quarter turn, and to (0, 0) on three quarters.
    const bool quarter = std::fabs(a - kPi / 2) < kTurnNear;
    Background out;
    uint8_t* dst = fresh(out, h0, w0);
    if (dst)
      for (int32_t y = 0; y < w0; ++y)
        for (int32_t x = 0; x < h0; ++x)
          dst[size_t(y) * size_t(h0) + size_t(x)] =
              quarter ? src[size_t(h0 - 1 - x) * size_t(w0) + size_t(y)]
                      : src[size_t(x) * size_t(w0) + size_t(w0 - 1 - y)];
    b = out;
    return;
  }
  if (std::fabs(a - kPi) < kTurnNear) {
    uint8_t* px = rewrite(b);
    // Reversing the whole pixel array reverses the row order and each row at once, which is a half
    // turn.
    std::reverse(px, px + size_t(w0) * size_t(h0));
    return;
  }
  // The smooth turn works at twice the size: pixel (x, y) of the doubled picture (nearest
  // pixel) is pixel (x / 2, y / 2) of this one, read in place.
  if (smooth && !fits(2 * int64_t(w0), 2 * int64_t(h0))) {
    b.reset();
    return;
  }
  const int shift = smooth ? 1 : 0;
  const int32_t w = w0 << shift, h = h0 << shift;
  const double theta = std::atan2(double(h), double(w)), radius = std::sqrt(double(w) * w + double(h) * h);
  // The quadrant selects the signs that keep both bounding-box sides positive. In the first,
  // radius * cos(a - theta) equals w cos a + h sin a. A 100 x 100 image at pi/4 gives 141.42 +
  // 0.4, rounded to 142.
  const int q = int(std::floor(a / (kPi / 2)));
  double nw, nh;
  switch (q) {
    case 0: nw = radius * std::cos(a - theta) + 0.4; nh = radius * std::sin(a + theta) + 0.4; break;
    case 1: nw = 0.4 - radius * std::cos(a + theta); nh = radius * std::sin(a - theta) + 0.4; break;
    case 2: nw = 0.4 - radius * std::cos(a - theta); nh = 0.4 - radius * std::sin(a + theta); break;
    default: nw = radius * std::cos(a + theta) + 0.4; nh = 0.4 - radius * std::sin(a - theta); break;
  }
  const int32_t W = std::clamp(whole(nw), 1, kMaxImageSide), H = std::clamp(whole(nh), 1, kMaxImageSide);
  Background keep = b;
  const uint8_t* from = background_pixels(keep);
  Background out;
  uint8_t* dst = fresh(out, W, H);
  if (!dst) {
    b = out;
    return;
  }
  // Both offsets are the halved side rounded down, 2 for a width of 4 or 5, so the destination's
  // centre pixel reads the source's centre pixel.
  const int32_t ox = w - (w + 1) / 2, oy = h - (h + 1) / 2;
  // The source position rho cos(phi - a), rho sin(phi - a) is dx cos a + dy sin a,
  // dy cos a - dx sin a; products and sums differ from the turned polar form by far less
  // than 1e-6, so only a position that near a half (where rounding could go either way)
  // is computed the polar way, and every pixel lands where the polar form puts it.
  const double ca = std::cos(a), sa = std::sin(a);
  constexpr double kNearHalf = 0.5 - 1e-6;
  for (int32_t y = 0; y < H; ++y) {
    const double dy = double(y - H / 2);
    const double ys = dy * sa, yc = dy * ca;
    uint8_t* row = dst + size_t(y) * size_t(W);
    for (int32_t x = 0; x < W; ++x) {
      const double dx = double(x - W / 2);
      const double vx = dx * ca + ys, vy = yc - dx * sa;
      double rx = round_even(vx), ry = round_even(vy);
      if (std::fabs(vx - rx) > kNearHalf || std::fabs(vy - ry) > kNearHalf) {
        const double rho = std::sqrt(dx * dx + dy * dy), phi = std::atan2(dy, dx) - a;
        rx = std::nearbyint(rho * std::cos(phi));
        ry = std::nearbyint(rho * std::sin(phi));
      }
      const int64_t sx = int64_t(rx) + ox, sy = int64_t(ry) + oy;
      // Destination pixels that fall outside the source become index 0, transparent.
      row[x] = sx >= 0 && sy >= 0 && sx < w && sy < h
                   ? from[size_t(sy >> shift) * size_t(w0) + size_t(sx >> shift)]
                   : 0;
    }
  }
  b = out;
  // Halving undoes the doubling and lets the filter blend neighbouring pixels; an odd 285 becomes
  // 143, so no side reaches 0.
  if (smooth) resize(b, (W + 1) / 2, (H + 1) / 2, true, dither);
}

Background background_resized(const Background& image, double width, double height, bool smooth, bool dither) {
  double W = std::nearbyint(width * 32), H = std::nearbyint(height * 32);
  // The negated comparison also counts NaN as absent.
  const bool no_w = !(std::fabs(W) <= 32768), no_h = !(std::fabs(H) <= 32768);
  if (no_w && no_h) return image;
  const int32_t iw = image->width, ih = image->height;
  if (iw > 0 && ih > 0 && W != 0 && H != 0) {
    // A 64 x 32 image given only a height of 64 gets a width of 128. A negative given side makes
    // the derived one negative too, so both axes are mirrored.
    if (no_w) W = std::clamp(std::nearbyint(H / ih * iw), -32768.0, 32768.0);
    if (no_h) H = std::clamp(std::nearbyint(ih * (W / iw)), -32768.0, 32768.0);
  }
  // A zero side, or an absent one that an empty image gave no proportion for, ends here.
  if (!(W != 0 && H != 0 && std::fabs(W) <= 32768 && std::fabs(H) <= 32768)) return Background();
  Background b = image;
  const int32_t aw = int32_t(std::fabs(W)), ah = int32_t(std::fabs(H));
  const bool flip_x = W < 0, flip_y = H < 0;
  // Mirroring runs at the smaller size along its axis. The order matters for nearest pixel: 3
  // columns cut to 2 and then mirrored give 1, 0, but mirrored first they give 2, 1.
  const bool before_x = aw > iw, before_y = ah > ih;
  if (flip_x && before_x) mirror_x(b);
  if (flip_y && before_y) mirror_y(b);
  // A side of 32768 passes the test above, so it is cut to the image limit here.
  resize(b, std::min(aw, kMaxImageSide), std::min(ah, kMaxImageSide), smooth, dither);
  if (flip_x && !before_x) mirror_x(b);
  if (flip_y && !before_y) mirror_y(b);
  return b;
}

}  // namespace velmo

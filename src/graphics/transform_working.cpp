// The working format of the smooth transformations: to it and back (with or without error
// diffusion), and the cubic resampling along one axis.
#include <algorithm>
#include <cmath>

#include "graphics/sprite_file.hpp"
#include "graphics/transform.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// Turns palette indexes into five channel bytes per pixel, filters them along one axis at a time
// and maps the result back to palette indexes. Rows and columns share one resampler that differs
// just in its strides, so resizing both ways takes two passes with rounding to bytes in between.
// Both conversions read the engine palette, which should therefore stay the same from one to the
// other.
uint8_t channel(double v) {
  const double r = std::nearbyint(v);
  return r <= 0 ? 0 : r >= 255 ? 255 : uint8_t(r);  // NaN gives 0
}

// Mitchell-Netravali, B = C = 1/3.
double kernel(double x) {
  // Expects x >= 0. Both pieces give 1/18 at x = 1, so the curve has no jump there; at x = 0 the
  // weight is 8/9.
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-(7.0 / 3) * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

// Resamples `lines` lines of `s` pixels, pixel i of line l lying at l * line_step + i * step
// (in working pixels), into `d` pixels written the same way with out's steps.
void resample(const uint8_t* in, size_t in_line, size_t in_step, uint8_t* out, size_t out_line, size_t out_step,
              int32_t s, int32_t d, int32_t lines) {
  const double e = double(d) / double(s);
  // Shrinking widens the filter so that no source pixel is skipped: 8 pixels to 4 give e = 0.5, k
  // = 2 and a reach of about 4 pixels to either side. Growing keeps k = 1.
  const double k = 1 / e > 1 ? 1 / e : 1;
  const double r = 2 * k + 0.0000001;
  std::vector<double> w;
  std::vector<double> acc(5);
  for (int32_t i = 0; i < d; ++i) {
    const double u = i / e;
    // The window is cut at the image edges instead of repeating border pixels, so fewer weights
    // remain there.
    const int64_t j0 = std::max<int64_t>(0, int64_t(std::nearbyint(u - r)));
    const int64_t j1 = std::min<int64_t>(s - 1, int64_t(std::nearbyint(u + r)));
    w.clear();
    double sum = 0;
    for (int64_t j = j0; j <= j1; ++j) {
      w.push_back(kernel(std::fabs(double(j) - u) / k) / k);
      sum += w.back();
    }
    // Makes up for the weights cut off at an edge. At equal sizes, pixel 0 has the weights 8/9 and
    // 1/18, which become 16/17 and 1/17. A zero sum is left alone to avoid dividing by it.
    if (sum != 0 && sum != 1)
      for (double& x : w) x /= sum;
    for (int32_t l = 0; l < lines; ++l) {
      const uint8_t* line = in + size_t(l) * in_line * 5;
      double c[5] = {0, 0, 0, 0, 0};
      for (int64_t j = j0; j <= j1; ++j) {
        const uint8_t* p = line + size_t(j) * in_step * 5;
        const double wj = w[size_t(j - j0)];
        for (int ch = 0; ch < 5; ++ch) c[ch] += wj * p[ch];
      }
      // Colours next to transparency keep their strength while the transparency fades.
      const double z = c[3] + c[4];
      // Transparent and shadow pixels carry black, which darkens the average. Half of colour 200
      // and half transparency give 100 and z = 127.5, and the boost of about 1.41 lifts that to
      // 141. The upper bound keeps the root defined, since the filter's negative weights can push
      // z past 255.
      if (z > 0.0001 && z < 254) {
        const double boost = std::sqrt(1 / (1 - z / 255));
        for (int ch = 0; ch < 3; ++ch) c[ch] *= boost;
      }
      uint8_t* o = out + (size_t(l) * out_line + size_t(i) * out_step) * 5;
      for (int ch = 0; ch < 5; ++ch) o[ch] = channel(c[ch]);
    }
  }
}

}  // namespace

WorkingImage to_working(const uint8_t* pixels, int32_t w, int32_t h) {
  WorkingImage out;
  out.w = w;
  out.h = h;
  out.px.resize(size_t(w) * size_t(h) * 5);
  const PaletteState& pal = engine_palette();
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    uint8_t* o = out.px.data() + i * 5;
    const uint8_t p = pixels[i];
    if (p == 0) {
      o[0] = o[1] = o[2] = o[4] = 0;
      o[3] = 255;
    } else if (p == 1) {
      o[0] = o[1] = o[2] = o[3] = 0;
      o[4] = 255;
    } else {
      const RgbQuad& q = pal.bitmap_info.colours[p];
      o[0] = q.blue;
      o[1] = q.green;
      o[2] = q.red;
      o[3] = o[4] = 0;
    }
  }
  return out;
}

void from_working(const WorkingImage& in, uint8_t* out, bool dither) {
  const PaletteState& pal = engine_palette();
  if (!dither) {
    for (size_t i = 0; i < size_t(in.w) * size_t(in.h); ++i) {
      const uint8_t* p = in.px.data() + i * 5;
      // Transparency wins over shadow: 200 and 0 give index 0, while 100 and 60 pass 128 only
      // together and give index 1.
      out[i] = p[3] > 128 ? 0 : p[3] + p[4] > 128 ? 1 : colour_lookup(pal, p[2], p[1], p[0]);
    }
    return;
  }
  // Errors per column (blue, green, red), one zero column on each side, carried down.
  std::vector<int32_t> err(size_t(in.w + 2) * 3, 0);
  for (int32_t y = 0; y < in.h; ++y) {
    for (int32_t x = 0; x < in.w; ++x) {
      const uint8_t* p = in.at(x, y);
      int32_t* e = err.data() + size_t(x + 1) * 3;
      uint8_t& o = out[size_t(y) * size_t(in.w) + size_t(x)];
      if (p[3] > 128 || p[3] + p[4] > 128) {
        o = p[3] > 128 ? 0 : 1;
        // Clearing the error keeps colour errors from spreading across transparent or shadow
        // pixels.
        e[0] = e[1] = e[2] = 0;
        continue;
      }
      int32_t adjusted[3];
      // e[c - 3] already holds the left neighbour's error of this row, the other two still those
      // of the row before. An error of 16 from the left alone lowers the channel by 10.
      for (int c = 0; c < 3; ++c) adjusted[c] = std::clamp(p[c] - (e[c - 3] + e[c] + e[c + 3]) * 5 / 8, 0, 255);
      const uint8_t i = colour_lookup(pal, uint8_t(adjusted[2]), uint8_t(adjusted[1]), uint8_t(adjusted[0]));
      o = i;
      const RgbQuad& q = pal.bitmap_info.colours[i];
      e[0] = q.blue - p[0];
      e[1] = q.green - p[1];
      e[2] = q.red - p[2];
    }
  }
}

WorkingImage resample_rows(const WorkingImage& in, int32_t d) {
  WorkingImage out;
  out.w = d;
  out.h = in.h;
  out.px.resize(size_t(d) * size_t(in.h) * 5);
  resample(in.px.data(), size_t(in.w), 1, out.px.data(), size_t(d), 1, in.w, d, in.h);
  return out;
}

WorkingImage resample_columns(const WorkingImage& in, int32_t d) {
  WorkingImage out;
  out.w = in.w;
  out.h = d;
  out.px.resize(size_t(in.w) * size_t(d) * 5);
  // Here a line is a column: neighbouring lines lie one pixel apart and neighbouring pixels of a
  // line a whole row apart.
  resample(in.px.data(), 1, size_t(in.w), out.px.data(), 1, size_t(in.w), in.h, d, in.w);
  return out;
}

}  // namespace velmo

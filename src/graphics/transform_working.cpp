// The working format of the smooth transformations: to it and back (with or without error
// diffusion), and the cubic resampling along one axis.
//
// The loops are written for the compiler to vectorise (on x86-64 GCC and clang also build
// an AVX2 copy picked at load time); they keep the double-precision arithmetic of the
// filter and its order of summation, so every result is the same on every target.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/sprite_file.hpp"
#include "graphics/transform.hpp"
#include "runtime/palette.hpp"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && !defined(VELMO_NO_CLONES)
#define VELMO_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define VELMO_WIDE
#endif

namespace velmo {
namespace {

// Rounded half to even (the default rounding mode does it when 1.5 * 2^52 is added) and
// clamped to 0..255. Filtered values are sums of bytes times weights of magnitude below 2
// and boosts below 16, far inside the range where this holds; rounding before clamping
// gives the same as after, and keeps the loops vectorisable.
inline uint8_t channel(double v) {
  const int32_t r = int32_t((v + 6755399441055744.0) - 6755399441055744.0);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Mitchell-Netravali, B = C = 1/3.
double kernel(double x) {
  // Expects x >= 0. Both pieces give 1/18 at x = 1, so the curve has no jump there; at x = 0 the
  // weight is 8/9.
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-(7.0 / 3) * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

// The taps of every destination index: first source index, count, normalised weights.
struct Taps {
  std::vector<int32_t> first, count;
  std::vector<double> w;  // `most` per destination index
  int32_t most = 0;
};

Taps make_taps(int32_t s, int32_t d) {
  const double e = double(d) / double(s);
  const double k = 1 / e > 1 ? 1 / e : 1;
  const double r = 2 * k + 0.0000001;
  Taps t;
  t.first.resize(size_t(d));
  t.count.resize(size_t(d));
  t.most = 1;
  for (int32_t i = 0; i < d; ++i) {  // the most taps any destination index has
    const double u = i / e;
    const int64_t j0 = std::max<int64_t>(0, int64_t(std::nearbyint(u - r)));
    const int64_t j1 = std::min<int64_t>(s - 1, int64_t(std::nearbyint(u + r)));
    t.most = int32_t(std::max<int64_t>(t.most, j1 - j0 + 1));
  }
  t.w.assign(size_t(d) * size_t(t.most), 0.0);
  for (int32_t i = 0; i < d; ++i) {
    const double u = i / e;
    const int64_t j0 = std::max<int64_t>(0, int64_t(std::nearbyint(u - r)));
    const int64_t j1 = std::min<int64_t>(s - 1, int64_t(std::nearbyint(u + r)));
    double* w = t.w.data() + size_t(i) * size_t(t.most);
    const int32_t n = int32_t(std::max<int64_t>(0, j1 - j0 + 1));
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) {
      w[j] = kernel(std::fabs(double(j0 + j) - u) / k) / k;
      sum += w[j];
    }
    if (sum != 0 && sum != 1)
      for (int32_t j = 0; j < n; ++j) w[j] /= sum;
    t.first[size_t(i)] = int32_t(j0);
    t.count[size_t(i)] = n;
  }
  return t;
}

VELMO_WIDE void widen(const uint8_t* in, size_t n, double* out) {
  for (size_t k = 0; k < n; ++k) out[k] = in[k];
}

// out[k] = 0 + w[0] * rows[0][k] + w[1] * rows[1][k] + ... (in that order), k < n.
template <int T>
[[gnu::always_inline]] inline void weigh_fixed(const double* const* rows, const double* w, size_t n, double* out) {
  for (size_t k = 0; k < n; ++k) {
    double a = 0;
    for (int t = 0; t < T; ++t) a += w[t] * rows[t][k];
    out[k] = a;
  }
}

VELMO_WIDE void weigh(const double* const* rows, const double* w, int32_t taps, size_t n, double* out) {
  switch (taps) {
    case 1: return weigh_fixed<1>(rows, w, n, out);
    case 2: return weigh_fixed<2>(rows, w, n, out);
    case 3: return weigh_fixed<3>(rows, w, n, out);
    case 4: return weigh_fixed<4>(rows, w, n, out);
    case 5: return weigh_fixed<5>(rows, w, n, out);
    case 6: return weigh_fixed<6>(rows, w, n, out);
    case 7: return weigh_fixed<7>(rows, w, n, out);
    case 8: return weigh_fixed<8>(rows, w, n, out);
    case 9: return weigh_fixed<9>(rows, w, n, out);
    case 10: return weigh_fixed<10>(rows, w, n, out);
    default: break;
  }
  for (size_t k = 0; k < n; ++k) out[k] = 0;
  for (int32_t t = 0; t < taps; ++t)
    for (size_t k = 0; k < n; ++k) out[k] += w[t] * rows[t][k];
}

// Four channels of doubles: kept in vector registers where the target has them.
typedef double Quad __attribute__((vector_size(32)));

// One line to d pixels, their filtered sums into `out` (five per pixel). `in` holds the
// line's pixels widened to doubles, eight to a pixel (five channels and three zeros),
// followed by `most` zero pixels: every destination pixel sums `most` taps, the ones past
// its own count weighing 0, which adds nothing.
// `kClear`: the line has no transparency or shadow, whose sums are then 0 and not made.
template <int T, bool kClear>
[[gnu::always_inline]] inline void resample_line_fixed(const double* in, const Taps& taps, int32_t d, double* out) {
  for (int32_t i = 0; i < d; ++i) {
    const double* w = taps.w.data() + size_t(i) * size_t(T);
    const double* p = in + size_t(taps.first[size_t(i)]) * 8;
    Quad lo = {0, 0, 0, 0}, hi = {0, 0, 0, 0};
    for (int t = 0; t < T; ++t) {
      Quad a;
      std::memcpy(&a, p + t * 8, sizeof a);
      lo += w[t] * a;
      if constexpr (!kClear) {
        Quad b;
        std::memcpy(&b, p + t * 8 + 4, sizeof b);
        hi += w[t] * b;
      }
    }
    double* o = out + size_t(i) * 5;
    o[0] = lo[0];
    o[1] = lo[1];
    o[2] = lo[2];
    o[3] = kClear ? 0.0 : lo[3];
    o[4] = kClear ? 0.0 : hi[0];
  }
}

template <bool kClear>
[[gnu::always_inline]] inline void resample_line_any(const double* in, const Taps& taps, int32_t d, double* out) {
  switch (taps.most) {
    case 4: return resample_line_fixed<4, kClear>(in, taps, d, out);
    case 5: return resample_line_fixed<5, kClear>(in, taps, d, out);
    case 6: return resample_line_fixed<6, kClear>(in, taps, d, out);
    case 7: return resample_line_fixed<7, kClear>(in, taps, d, out);
    case 8: return resample_line_fixed<8, kClear>(in, taps, d, out);
    case 9: return resample_line_fixed<9, kClear>(in, taps, d, out);
    case 10: return resample_line_fixed<10, kClear>(in, taps, d, out);
    case 11: return resample_line_fixed<11, kClear>(in, taps, d, out);
    case 12: return resample_line_fixed<12, kClear>(in, taps, d, out);
    default: break;
  }
  for (int32_t i = 0; i < d; ++i) {
    const double* w = taps.w.data() + size_t(i) * size_t(taps.most);
    const double* p = in + size_t(taps.first[size_t(i)]) * 8;
    double c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t t = 0, n = taps.count[size_t(i)]; t < n; ++t)
      for (int ch = 0; ch < 8; ++ch) c[ch] += w[t] * p[t * 8 + ch];
    for (int ch = 0; ch < 5; ++ch) out[size_t(i) * 5 + size_t(ch)] = c[ch];
  }
}

VELMO_WIDE void resample_line(const double* in, const Taps& taps, int32_t d, bool clear, double* out) {
  if (clear)
    resample_line_any<true>(in, taps, d, out);
  else
    resample_line_any<false>(in, taps, d, out);
}

// True when no pixel of the row has transparency or shadow.
bool clear_row(const uint8_t* row, size_t pixels) {
  uint8_t any = 0;
  for (size_t x = 0; x < pixels; ++x) any |= row[x * 5 + 3] | row[x * 5 + 4];
  return any == 0;
}

VELMO_WIDE void widen_pixels(const uint8_t* in, size_t pixels, double* out) {
  for (size_t x = 0; x < pixels; ++x)
    for (int ch = 0; ch < 8; ++ch) out[x * 8 + size_t(ch)] = ch < 5 ? in[x * 5 + size_t(ch)] : 0;
}

// The five channels of each filtered pixel (the sums in `c`, changed in place): colours
// next to transparency keep their strength while the transparency fades; then every
// channel is rounded and clamped, in a loop the compiler can vectorise.
// `clear` says no input pixel had transparency or shadow: then no sum has them either.
VELMO_WIDE void finish_row(double* c, size_t pixels, bool clear, uint8_t* out) {
  for (size_t x = 0; x < pixels && !clear; ++x) {
    double* p = c + x * 5;
    const double z = p[3] + p[4];
    if (z > 0.0001 && z < 254) {
      const double boost = std::sqrt(1 / (1 - z / 255));
      p[0] *= boost;
      p[1] *= boost;
      p[2] *= boost;
    }
  }
  for (size_t k = 0; k < pixels * 5; ++k) out[k] = channel(c[k]);
}

// Blue, green, red and a spare lane: the compiler keeps one in a vector register where the
// target has them and in four plain integers where it does not.
typedef int32_t Lanes __attribute__((vector_size(16)));

// One pixel of the error diffusion: the colour index of working pixel `p` at column x,
// whose error goes to e[0] (e[-1] holds the left neighbour's, e[0] and e[1] the row
// before's).
[[gnu::always_inline]] inline uint8_t diffuse(const uint8_t* p, Lanes* e, const Lanes* colours,
                                              const PaletteState& pal) {
  if (p[3] > 128 || p[3] + p[4] > 128) {
    *e = Lanes{0, 0, 0, 0};
    return p[3] > 128 ? 0 : 1;
  }
  const Lanes c = {p[0], p[1], p[2], 0};
  const Lanes spread = (e[-1] + e[0] + e[1]) * 5;
#if defined(__SSE2__)
  // Division by 8 toward zero, and clamping to 0..255 by saturating packs.
  const __m128i d = _mm_srai_epi32(_mm_add_epi32(__m128i(spread), _mm_and_si128(_mm_srai_epi32(__m128i(spread), 31),
                                                                                 _mm_set1_epi32(7))),
                                   3);
  const __m128i adjusted = _mm_sub_epi32(__m128i(c), d);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(adjusted, adjusted), _mm_setzero_si128());
  const uint32_t v = uint32_t(_mm_cvtsi128_si32(bytes));  // blue, green, red, 0
  const uint8_t i = pal.lookup[((v << 10) & 0x3F000) | ((v >> 4) & 0xFC0) | ((v >> 18) & 0x3F)];
#else
  const Lanes zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
  Lanes adjusted = c - spread / 8;
  adjusted = adjusted < zero ? zero : adjusted;
  adjusted = adjusted > top ? top : adjusted;
  const uint8_t i = colour_lookup(pal, uint8_t(adjusted[2]), uint8_t(adjusted[1]), uint8_t(adjusted[0]));
#endif
  *e = colours[i] - c;
  return i;
}

// Error diffusion of rows y0 .. y0 + G - 1 at once. Pixel x of a row needs the error of
// x - 1 in its own row and of x and x + 1 in the row before, so each row runs two
// columns behind the one before it; the rows' dependency chains then overlap.
template <int G>
void dither_rows(const WorkingImage& in, uint8_t* out, int32_t y0, Lanes* err, const Lanes* colours,
                 const PaletteState& pal) {
  const size_t w = size_t(in.w);
  const uint8_t* px = in.px.data() + size_t(y0) * w * 5;
  uint8_t* o = out + size_t(y0) * w;
  const auto at = [&](int r, int64_t x) {
    o[size_t(r) * w + size_t(x)] = diffuse(px + (size_t(r) * w + size_t(x)) * 5, err + x + 1, colours, pal);
  };
  const int64_t end = int64_t(w) + 2 * (G - 1);
  int64_t s = 0;
  for (; s < end && (s < 2 * (G - 1) || s >= int64_t(w)); ++s)  // the rows start and end in turn
    for (int r = 0; r < G; ++r)
      if (s - 2 * r >= 0 && s - 2 * r < int64_t(w)) at(r, s - 2 * r);
  for (; s < int64_t(w); ++s)  // every row at work
    for (int r = 0; r < G; ++r) at(r, s - 2 * r);
  for (; s < end; ++s)
    for (int r = 0; r < G; ++r)
      if (s - 2 * r >= 0 && s - 2 * r < int64_t(w)) at(r, s - 2 * r);
}

}  // namespace

WorkingImage to_working(const uint8_t* pixels, int32_t w, int32_t h) {
  WorkingImage out;
  out.w = w;
  out.h = h;
  out.px.resize(size_t(w) * size_t(h) * 5);
  const PaletteState& pal = engine_palette();
  // The five bytes of every index, looked up instead of branched on.
  uint8_t table[256][5];
  for (int p = 0; p < 256; ++p) {
    const RgbQuad& q = pal.bitmap_info.colours[size_t(p)];
    const uint8_t v[5] = {p < 2 ? uint8_t(0) : q.blue, p < 2 ? uint8_t(0) : q.green, p < 2 ? uint8_t(0) : q.red,
                          uint8_t(p == 0 ? 255 : 0), uint8_t(p == 1 ? 255 : 0)};
    std::copy(v, v + 5, table[p]);
  }
  uint8_t* o = out.px.data();
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i, o += 5) std::copy(table[pixels[i]], table[pixels[i]] + 5, o);
  return out;
}

void from_working(const WorkingImage& in, uint8_t* out, bool dither) {
  const PaletteState& pal = engine_palette();
  if (!dither) {
    for (size_t i = 0; i < size_t(in.w) * size_t(in.h); ++i) {
      const uint8_t* p = in.px.data() + i * 5;
      out[i] = p[3] > 128 ? 0 : p[3] + p[4] > 128 ? 1 : colour_lookup(pal, p[2], p[1], p[0]);
    }
    return;
  }
  // Errors per column (blue, green, red), one zero column on each side, carried down.
  std::vector<Lanes> err(size_t(in.w + 2), Lanes{0, 0, 0, 0});
  Lanes colours[256];
  for (int i = 0; i < 256; ++i) {
    const RgbQuad& q = pal.bitmap_info.colours[size_t(i)];
    colours[i] = Lanes{q.blue, q.green, q.red, 0};
  }
  int32_t y = 0;
  for (; y + 16 <= in.h; y += 16) dither_rows<16>(in, out, y, err.data(), colours, pal);
  for (; y + 8 <= in.h; y += 8) dither_rows<8>(in, out, y, err.data(), colours, pal);
  for (; y + 4 <= in.h; y += 4) dither_rows<4>(in, out, y, err.data(), colours, pal);
  for (; y < in.h; ++y) dither_rows<1>(in, out, y, err.data(), colours, pal);
}

WorkingImage resample_rows(const WorkingImage& in, int32_t d) {
  WorkingImage out;
  out.w = d;
  out.h = in.h;
  out.px.resize(size_t(d) * size_t(in.h) * 5);
  const Taps taps = make_taps(in.w, d);
  std::vector<double> line((size_t(in.w) + size_t(taps.most)) * 8, 0.0), sum(size_t(d) * 5);
  for (int32_t y = 0; y < in.h; ++y) {
    const uint8_t* row = in.px.data() + size_t(y) * size_t(in.w) * 5;
    const bool clear = clear_row(row, size_t(in.w));
    widen_pixels(row, size_t(in.w), line.data());
    resample_line(line.data(), taps, d, clear, sum.data());
    finish_row(sum.data(), size_t(d), clear, out.px.data() + size_t(y) * size_t(d) * 5);
  }
  return out;
}

WorkingImage resample_columns(const WorkingImage& in, int32_t d) {
  WorkingImage out;
  out.w = in.w;
  out.h = d;
  const size_t n = size_t(in.w) * 5;
  out.px.resize(n * size_t(d));
  const Taps taps = make_taps(in.h, d);
  // Source rows widened once each, in a ring as deep as the most taps: the taps of later
  // rows never start before those of earlier ones.
  const size_t depth = size_t(taps.most);
  std::vector<double> ring(depth * n), sum(n);
  std::vector<const double*> rows(depth);
  int32_t widened = -1;
  std::vector<uint8_t> clear(size_t(in.h));
  for (int32_t j = 0; j < in.h; ++j) clear[size_t(j)] = clear_row(in.px.data() + size_t(j) * n, size_t(in.w));
  for (int32_t i = 0; i < d; ++i) {
    const int32_t first = taps.first[size_t(i)], count = taps.count[size_t(i)];
    bool all_clear = true;
    for (int32_t j = first; j < first + count; ++j) {
      all_clear = all_clear && clear[size_t(j)];
      double* slot = ring.data() + size_t(j) % depth * n;
      if (j > widened) {
        widen(in.px.data() + size_t(j) * n, n, slot);
        widened = j;
      }
      rows[size_t(j - first)] = slot;
    }
    weigh(rows.data(), taps.w.data() + size_t(i) * size_t(taps.most), count, n, sum.data());
    finish_row(sum.data(), size_t(in.w), all_clear, out.px.data() + size_t(i) * n);
  }
  return out;
}

}  // namespace velmo

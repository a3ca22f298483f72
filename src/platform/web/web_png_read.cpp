// Reading PNG files in the web build, where libpng is not at hand: the zlib stream inflated
// here (stored, fixed and dynamic Huffman blocks), the rows unfiltered, and every colour type
// and depth brought to what the desktop's reader gives (8-bit indices for a file with the
// engine's palette, else 8-bit RGBA), so that `velmo build` in the page makes the same
// containers as on the desktop.
#include "platform/web/web_png_read.hpp"

#include <array>
#include <cstring>

namespace velmo {
namespace {

// ---- inflate ----
struct Bits {
  std::span<const uint8_t> in;
  size_t at = 0;
  // Unread bits, the next one lowest; `count` says how many are valid.
  uint32_t buf = 0;
  int count = 0;
  // Stays set once the input has run out. Since get() then returns 0, a plausible value, callers
  // must test this before they trust what they read.
  bool over = false;
  // Takes n bits, lowest first: from the byte 0xB5, get(3) gives 5 and leaves 0x16. A byte is
  // loaded only when needed, so fewer than 8 bits remain afterwards and `at` is the next whole
  // byte. get(0) gives 0 and reads nothing.
  int get(int n) {
    while (count < n) {
      if (at >= in.size()) { over = true; return 0; }
      buf |= uint32_t(in[at++]) << count;
      count += 8;
    }
    const int v = int(buf & ((1u << n) - 1));
    buf >>= n;
    count -= n;
    return v;
  }
};

struct Huffman {
  // counts[len] is the number of codes of that length; symbols lists the symbols by code length,
  // then by value. Together they define the canonical code without storing the codes themselves.
  std::array<uint16_t, 16> counts{};
  std::array<uint16_t, 320> symbols{};
};

// Canonical code from code lengths; false when the lengths over-subscribe the code.
bool build(Huffman& h, const uint8_t* lengths, int n) {
  h.counts.fill(0);
  for (int i = 0; i < n; ++i) h.counts[lengths[i]]++;
  h.counts[0] = 0;
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    // `left` is the number of codes still free at this length: three codes of length 1 give 2 - 3
    // = -1 and are refused. An incomplete code passes; its unassigned codes fail later in
    // decode().
    left = left * 2 - h.counts[len];
    if (left < 0) return false;
  }
  std::array<uint16_t, 16> offs{};
  // offs[len] is where the symbols of that length start. Lengths {2, 1, 0, 2} give offs[1] = 0 and
  // offs[2] = 1, and so the symbols 1, 0, 3 with the codes 0, 10 and 11.
  for (int len = 1; len < 15; ++len) offs[len + 1] = uint16_t(offs[len] + h.counts[len]);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) h.symbols[offs[lengths[i]]++] = uint16_t(i);
  return true;
}

// Reads a code bit by bit, its top bit first. `first` is the first code of the current length and
// `index` the number of symbols with shorter codes. With the code 0, 10, 11 above, the bits 1 1
// miss at length 1, then code 3 with first 2 and index 1 picks symbols[2], which is 3. Gives -1
// for an unassigned code or at the end of the input.
int decode(Bits& b, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    code |= b.get(1);
    if (b.over) return -1;
    const int count = h.counts[len];
    if (code - count < first) return h.symbols[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Copy lengths for symbols 257 to 285: the base plus the value of the extra bits. Symbol 266 has
// base 13 and one extra bit, so it means 13 or 14.
constexpr uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distances work the same way: distance symbol 4 has base 5 and one extra bit, so it means 5 or 6.
constexpr uint16_t kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                    513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Expands the symbols of one block until its end symbol 256, and returns an empty string on
// success. `out` also serves as the window for copies, so it must hold the output of the earlier
// blocks. It is not allowed to grow past `limit`, which bounds what damaged data can make of it.
std::string codes(Bits& b, std::vector<uint8_t>& out, const Huffman& lit, const Huffman& dist, size_t limit) {
  for (;;) {
    const int sym = decode(b, lit);
    if (sym < 0) return "damaged compressed data";
    if (sym < 256) {
      if (out.size() >= limit) return "more image data than the image holds";
      out.push_back(uint8_t(sym));
    } else if (sym == 256) {
      return "";
    } else {
      const int l = sym - 257;
      // The fixed code also has symbols 286 and 287, which stand for no length and would index
      // past the tables.
      if (l >= 29) return "damaged compressed data";
      const size_t len = kLengthBase[l] + size_t(b.get(kLengthExtra[l]));
      const int d = decode(b, dist);
      if (d < 0 || d >= 30) return "damaged compressed data";
      const size_t back = kDistBase[d] + size_t(b.get(kDistExtra[d]));
      // One test of `over` covers both reads of extra bits; a distance reaching before the start
      // of the output is refused.
      if (b.over || back > out.size()) return "damaged compressed data";
      if (out.size() + len > limit) return "more image data than the image holds";
      // Copied byte by byte because source and target may overlap: a distance of 1 with length 5
      // repeats the last byte five times. The index stays right as the output grows by one each
      // round.
      for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
    }
  }
}

// The caller makes sure that four bytes are there.
uint32_t be32_at(std::span<const uint8_t> s, size_t at) {
  return uint32_t(s[at]) << 24 | uint32_t(s[at + 1]) << 16 | uint32_t(s[at + 2]) << 8 | s[at + 3];
}
uint32_t adler32(const std::vector<uint8_t>& v);

std::string inflate(std::span<const uint8_t> z, std::vector<uint8_t>& out, size_t limit) {
  // Requires the deflate method and a header that is a multiple of 31, and refuses a preset
  // dictionary.
  if (z.size() < 2 || (z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0 || (z[1] & 0x20))
    return "damaged compressed data";
  Bits b{z.subspan(2)};
  int last = 0;
  while (!last) {
    last = b.get(1);
    const int type = b.get(2);
    if (b.over) return "the compressed data ends early";
    if (type == 0) {
      // A stored block starts at the next byte boundary. The buffer holds fewer than 8 bits, all
      // from the byte before `at`, so dropping them is enough.
      b.buf = 0;
      b.count = 0;
      if (b.at + 4 > b.in.size()) return "the compressed data ends early";
      const size_t len = b.in[b.at] | (b.in[b.at + 1] << 8);
      const size_t nlen = b.in[b.at + 2] | (b.in[b.at + 3] << 8);
      b.at += 4;
      // The length is stored twice, the second time complemented; a mismatch means damage.
      if (len != (~nlen & 0xFFFF)) return "damaged compressed data";
      if (b.at + len > b.in.size()) return "the compressed data ends early";
      if (out.size() + len > limit) return "more image data than the image holds";
      out.insert(out.end(), b.in.begin() + ptrdiff_t(b.at), b.in.begin() + ptrdiff_t(b.at + len));
      b.at += len;
    } else if (type == 1) {
      // The fixed code is the same for every such block, so it is built once. Its 30 distance
      // symbols leave two 5-bit codes unassigned, which decode() turns into an error.
      static const auto fixed = [] {
        std::pair<Huffman, Huffman> h;
        uint8_t l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build(h.first, l, 288);
        for (int i = 0; i < 30; ++i) l[i] = 5;
        build(h.second, l, 30);
        return h;
      }();
      if (auto e = codes(b, out, fixed.first, fixed.second, limit); !e.empty()) return e;
    } else if (type == 2) {
      // The initialisers run in order, as the stream needs. The fields can hold up to 288 and 32,
      // more than the 286 and 30 symbols that have a meaning.
      const int nlen = b.get(5) + 257, ndist = b.get(5) + 1, ncode = b.get(4) + 4;
      if (b.over || nlen > 286 || ndist > 30) return "damaged compressed data";
      // The lengths of the code-length code come in this order, with the often unused ones last,
      // so that a block can leave them out; those not sent stay 0.
      static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      uint8_t lengths[320] = {};
      for (int i = 0; i < ncode; ++i) lengths[order[i]] = uint8_t(b.get(3));
      Huffman lencode, lit, dist;
      // build() has taken what it needs from `lengths`, so the array is free to be filled anew
      // below.
      if (!build(lencode, lengths, 19)) return "damaged compressed data";
      int i = 0;
      // Literal and distance lengths form one sequence, since a repeat may run from the first set
      // into the second; they are split only at build().
      while (i < nlen + ndist) {
        const int sym = decode(b, lencode);
        if (sym < 0) return "damaged compressed data";
        if (sym < 16) { lengths[i++] = uint8_t(sym); continue; }
        uint8_t v = 0;
        int rep;
        // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first; 17 gives 3
        // to 10 zeros and 18 gives 11 to 138.
        if (sym == 16) {
          if (i == 0) return "damaged compressed data";
          v = lengths[i - 1];
          rep = 3 + b.get(2);
        } else if (sym == 17) {
          rep = 3 + b.get(3);
        } else {
          rep = 11 + b.get(7);
        }
        // Keeps the run within the declared lengths, at most 316 of the array's 320. Input that
        // ended during the repeat bits is caught by the next decode().
        if (i + rep > nlen + ndist) return "damaged compressed data";
        while (rep--) lengths[i++] = v;
      }
      if (!build(lit, lengths, nlen) || !build(dist, lengths + nlen, ndist)) return "damaged compressed data";
      if (auto e = codes(b, out, lit, dist, limit); !e.empty()) return e;
    } else {
      return "damaged compressed data";
    }
  }
  // The Adler-32 of the data follows the last block, from the next whole byte.
  b.buf = 0;
  b.count = 0;
  if (b.at + 4 > b.in.size()) return "the compressed data ends early";
  // The check is taken over all of `out`, so the caller must pass it in empty.
  if (be32_at(b.in, b.at) != adler32(out)) return "the compressed data fails its check";
  return "";
}

// ---- PNG ----
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// For a chunk, p points at the type and n counts the type and the data.
uint32_t crc32(const uint8_t* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// a is 1 plus the sum of the bytes and b the sum of the successive values of a, both modulo 65521;
// the single byte 97 gives 98 in each half, 0x00620062.
uint32_t adler32(const std::vector<uint8_t>& v) {
  uint32_t a = 1, b = 0;
  for (uint8_t x : v) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// Picks whichever of left, above and upper left is nearest to a + b - c, ties going in that order.
// For 10, 20 and 12 the estimate is 18, so the byte above, 20, is chosen.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filters of one pass of w x h pixels in place; false on an unknown filter.
bool unfilter(uint8_t* data, size_t stride, int h, int bpp) {
  // The first row of a pass has no row above it; the filters count that one as zeros.
  std::vector<uint8_t> zero(stride, 0);
  const uint8_t* prev = zero.data();
  for (int y = 0; y < h; ++y) {
    // Rows lie stride + 1 bytes apart because the filter byte precedes each one.
    uint8_t* row = data + size_t(y) * (stride + 1);
    const int f = row[0];
    uint8_t* r = row + 1;
    for (size_t x = 0; x < stride; ++x) {
      // a, b and c are the bytes to the left, above and upper left, one pixel (bpp bytes) back.
      // The filters need restored values, so rows go from the top and bytes from the left.
      const int a = x >= size_t(bpp) ? r[x - size_t(bpp)] : 0, b = prev[x], c = x >= size_t(bpp) ? prev[x - size_t(bpp)] : 0;
      switch (f) {
        case 0: break;
        case 1: r[x] = uint8_t(r[x] + a); break;
        case 2: r[x] = uint8_t(r[x] + b); break;
        // The sum is an int and does not wrap at 256: 200 and 100 average to 150.
        case 3: r[x] = uint8_t(r[x] + ((a + b) >> 1)); break;
        case 4: r[x] = uint8_t(r[x] + paeth(a, b, c)); break;
        default: return false;
      }
    }
    prev = r;
  }
  return true;
}

}  // namespace

// Gathers the chunks, checks the header, inflates all image data at once, then unfilters and
// converts each pass. Returns an empty string on success, else the error. A bad filter or palette
// index is found after `out` has begun to be filled, so use `out` only when the result is empty.
std::string web_png_decode(std::span<const uint8_t> bytes, const PngPalette& palette, int max_side,
                           int64_t max_pixels, PngImage& out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return "not a PNG file";
  uint32_t w = 0, h = 0;
  int depth = 0, type = -1, interlace = 0;
  std::vector<uint8_t> idat, plte, trns;
  size_t at = 8;
  bool ended = false;
  while (!ended) {
    // Twelve bytes are a chunk's length, type and check. With the next test this keeps `at` within
    // the file, so the unsigned subtractions cannot wrap.
    if (bytes.size() - at < 12) return "damaged PNG: the file ends early";
    const uint32_t len = be32(&bytes[at]);
    if (len > bytes.size() - at - 12) return "damaged PNG: the file ends early";
    const uint8_t* t = &bytes[at + 4];
    const uint8_t* d = t + 4;
    // As libpng: a critical chunk (capital first letter) must pass its check, an ancillary
    // one that fails it is left out.
    for (int i = 0; i < 4; ++i)
      if (!((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z'))) return "damaged PNG: a chunk of no valid type";
    // Bit 0x20 is what sets a lower-case letter apart from its capital.
    const bool critical = !(t[0] & 0x20);
    if (crc32(t, len + 4) != be32(d + len)) {
      if (critical) return "damaged PNG: a chunk fails its check";
      at += 12 + len;
      continue;
    }
    if (!std::memcmp(t, "IHDR", 4)) {
      if (len != 13) return "damaged PNG: bad header";
      w = be32(d);
      h = be32(d + 4);
      depth = d[8];
      type = d[9];
      interlace = d[12];
      if (d[10] != 0 || d[11] != 0 || interlace > 1) return "damaged PNG: bad header";
    } else if (!std::memcmp(t, "PLTE", 4)) {
      plte.assign(d, d + len);
    } else if (!std::memcmp(t, "tRNS", 4)) {
      trns.assign(d, d + len);
    } else if (!std::memcmp(t, "IDAT", 4)) {
      // The chunks hold one zlib stream cut at arbitrary places, so they are joined before
      // inflating.
      idat.insert(idat.end(), d, d + len);
    } else if (!std::memcmp(t, "IEND", 4)) {
      ended = true;
    } else if (critical) {
      return "damaged PNG: an unknown critical chunk";
    }
    at += 12 + len;
  }
  // `type` starts at -1, so a negative value means no IHDR was met.
  if (type < 0) return "damaged PNG: no header";
  // 0 marks a colour type that PNG does not define.
  const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
  const bool depth_ok = type == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                        : type == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                                    : (depth == 8 || depth == 16);
  if (!channels || !depth_ok) return "damaged PNG: bad header";
  if (w < 1 || h < 1 || w > uint32_t(max_side) || h > uint32_t(max_side)) return "damaged PNG: image is too big";
  // The product is taken in 64 bits, and the limits are tested before any buffer is sized from the
  // header.
  if (int64_t(w) * h > max_pixels) return "damaged PNG: the image has too many pixels";
  if (type == 3 && (plte.empty() || plte.size() % 3 || plte.size() > 768)) return "damaged PNG: bad palette";

  const int bits = channels * depth;
  // Filters work on whole bytes: pixels smaller than a byte count as 1, while 16-bit RGB gives 6.
  const int bpp = std::max(1, bits / 8);
  // The passes of Adam7 (or the one pass of a plain file): start and step in x and y.
  static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr int kPlain[4] = {0, 0, 1, 1};
  const int passes = interlace ? 7 : 1;
  // Start and step of pass p, and its width and height (0 when it holds no pixel).
  auto pass = [&](int p, uint32_t& pw, uint32_t& ph) {
    const int* s = interlace ? kPass[p] : kPlain;
    // Rounds up, so a partly filled step still counts: in the second pass, which starts at column
    // 4 with step 8, a width of 5 gives (5 - 4 + 7) / 8 = 1 and a width of 4 gives 0.
    pw = s[0] >= int(w) ? 0 : (w - uint32_t(s[0]) + uint32_t(s[2]) - 1) / uint32_t(s[2]);
    ph = s[1] >= int(h) ? 0 : (h - uint32_t(s[1]) + uint32_t(s[3]) - 1) / uint32_t(s[3]);
    return s;
  };
  size_t total = 0;
  for (int p = 0; p < passes; ++p) {
    uint32_t pw, ph;
    pass(p, pw, ph);
    // Each row is padded to whole bytes and has one filter byte: 5 pixels of 1 bit take 2 bytes.
    // An empty pass takes none, not even filter bytes.
    if (pw && ph) total += ((size_t(pw) * size_t(bits) + 7) / 8 + 1) * ph;
  }
  std::vector<uint8_t> raw;
  raw.reserve(total);
  // The exact size is the limit, so surplus data fails here and missing data in the next test.
  if (auto e = inflate(idat, raw, total); !e.empty()) return "damaged PNG: " + e;
  if (raw.size() != total) return "damaged PNG: the image data ends early";

  // Indices when the file carries exactly the engine's palette (see the desktop reader).
  bool indexed = type == 3 && depth == 8 && !trns.empty();
  if (indexed) {
    // A shorter palette qualifies when its entries equal the first ones of the engine's.
    for (size_t i = 0; i < plte.size() / 3 && indexed; ++i)
      indexed = plte[i * 3] == palette.rgb[i][0] && plte[i * 3 + 1] == palette.rgb[i][1] && plte[i * 3 + 2] == palette.rgb[i][2];
    for (size_t i = 0; i < trns.size() && indexed; ++i) indexed = trns[i] == (i < 2 ? palette.alpha[i] : 255);
  }
  out.width = int(w);
  out.height = int(h);
  out.indexed = indexed;
  out.pixels.assign(size_t(w) * h * (indexed ? 1 : 4), 0);

  // The passes follow one another in `raw`; this is where the current one starts.
  size_t offset = 0;
  for (int p = 0; p < passes; ++p) {
    uint32_t pw, ph;
    const int* s = pass(p, pw, ph);
    if (!pw || !ph) continue;
    const int x0 = s[0], y0 = s[1], dx = s[2], dy = s[3];
    const size_t stride = (size_t(pw) * size_t(bits) + 7) / 8;
    uint8_t* data = raw.data() + offset;
    // Each pass is filtered as a picture of its own, so its first row must not refer to the pass
    // before.
    if (!unfilter(data, stride, int(ph), bpp)) return "damaged PNG: unknown filter";
    offset += (stride + 1) * ph;
    for (uint32_t py = 0; py < ph; ++py) {
      const uint8_t* r = data + size_t(py) * (stride + 1) + 1;
      for (uint32_t px = 0; px < pw; ++px) {
        // One sample of channel c, scaled to 8 bits (16-bit samples keep their high byte).
        auto sample = [&](int c) -> int {
          if (depth == 8) return r[size_t(px) * size_t(channels) + size_t(c)];
          // Samples are stored high byte first, so the first byte is the one to keep.
          if (depth == 16) return r[(size_t(px) * size_t(channels) + size_t(c)) * 2];
          // Depths under 8 occur only with one channel, so c plays no part here.
          const size_t bit = size_t(px) * size_t(depth);
          // The leftmost pixel is in the top bits: at depth 2, pixel 1 is shifted down by 8 - 2 -
          // 2 = 4 and masked with 3.
          return (r[bit / 8] >> (8 - depth - int(bit % 8))) & ((1 << depth) - 1);
        };
        // Puts the pass's pixel in its place in the full image: pixel 1 of the second pass lands
        // in column 4 + 8 = 12.
        const size_t x = size_t(x0) + size_t(px) * size_t(dx), y = size_t(y0) + size_t(py) * size_t(dy);
        if (indexed) { out.pixels[y * w + x] = uint8_t(sample(0)); continue; }
        uint8_t* o = &out.pixels[(y * w + x) * 4];
        int rr, gg, bb, aa = 255;
        if (type == 3) {
          const int i = sample(0);
          if (size_t(i) * 3 + 2 >= plte.size()) return "damaged PNG: a colour outside the palette";
          rr = plte[size_t(i) * 3]; gg = plte[size_t(i) * 3 + 1]; bb = plte[size_t(i) * 3 + 2];
          // Palette entries beyond the end of tRNS stay opaque.
          if (size_t(i) < trns.size()) aa = trns[size_t(i)];
        } else if (type == 0 || type == 4) {
          const int v = sample(0);
          // Stretches the sample to the full range: 2 at depth 2 becomes 2 * 255 / 3 = 170.
          const int scaled = depth < 8 ? v * 255 / ((1 << depth) - 1) : v;
          rr = gg = bb = scaled;
          if (type == 4) aa = sample(1);
          else if (trns.size() >= 2) {
            const int key = depth == 16 ? trns[0] << 8 | trns[1] : (trns[0] << 8 | trns[1]);
            // The key is given at the file's own depth, so it is compared with the unscaled
            // sample, and at depth 16 with both bytes; the high byte alone would also match
            // neighbouring greys.
            const int full = depth == 16 ? (r[size_t(px) * 2] << 8 | r[size_t(px) * 2 + 1]) : v;
            if (full == key) aa = 0;
          }
        } else {
          rr = sample(0); gg = sample(1); bb = sample(2);
          if (type == 6) aa = sample(3);
          else if (trns.size() >= 6) {
            auto full = [&](int c) { return depth == 16 ? (r[(size_t(px) * 3 + size_t(c)) * 2] << 8 | r[(size_t(px) * 3 + size_t(c)) * 2 + 1]) : sample(c); };
            // A pixel is transparent only when all three samples equal the key, again at full
            // depth.
            if (full(0) == (trns[0] << 8 | trns[1]) && full(1) == (trns[2] << 8 | trns[3]) && full(2) == (trns[4] << 8 | trns[5])) aa = 0;
          }
        }
        o[0] = uint8_t(rr); o[1] = uint8_t(gg); o[2] = uint8_t(bb); o[3] = uint8_t(aa);
      }
    }
  }
  return "";
}

}  // namespace velmo

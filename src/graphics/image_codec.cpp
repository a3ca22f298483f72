#include "graphics/image_codec.hpp"

#include <algorithm>
#include <cstring>

namespace velmo {
namespace {

constexpr size_t kLongRun = 22;  // the run of a count field 0

// Flag bits from 16-bit words that sit in the stream between the literal bytes. The
// register keeps a sentinel bit above the bits still unread; when only the sentinel is
// left the next word is loaded.
struct BitSource {
  const uint8_t* src;
  size_t len;
  size_t pos = 0;
  uint32_t reg = 0;

  // 0 or 1, or -1 when the stream ends before the next word.
  int bit() {
    uint32_t b = reg & 1;
    reg >>= 1;
    if (reg == 0) {
      if (len - pos < 2) return -1;
      const uint32_t w = uint32_t(src[pos]) | uint32_t(src[pos + 1]) << 8;
      pos += 2;
      b = w & 1;
      reg = (w >> 1) | 0x8000;
    }
    return int(b);
  }
  // Three bits, least significant first; -1 when the stream ends.
  int count() {
    int c0 = bit(), c1 = bit(), c2 = bit();
    if ((c0 | c1 | c2) < 0) return -1;
    return c0 | c1 << 1 | c2 << 2;
  }
};

// Bits appended least significant first into a word slot reserved in the output; the
// literal bytes that follow a slot are written straight behind it, so a slot is filled in
// when it is full and the next bit arrives, or at the end.
struct BitSink {
  std::vector<uint8_t>& out;
  size_t slot;
  uint32_t word = 0;
  int used = 0;

  explicit BitSink(std::vector<uint8_t>& o) : out(o), slot(o.size()) { open(); }

  void open() {
    slot = out.size();
    out.push_back(0);
    out.push_back(0);
    word = 0;
    used = 0;
  }
  void close() {
    out[slot] = uint8_t(word);
    out[slot + 1] = uint8_t(word >> 8);
  }
  void put(uint32_t b) {
    if (used == 16) {
      close();
      open();
    }
    word |= (b & 1) << used;
    ++used;
  }
  void put_bits(uint32_t bits, int n) {
    for (int k = 0; k < n; ++k) put(bits >> k);
  }
  void literal(uint8_t v) {
    put(0);
    out.push_back(v);
  }
  // Run codes: `single` is the three-bit code of one byte (1 0 0 or 1 1 0), `prefix` the
  // two bits in front of a count (1 0 or 1 1); both in reading order, first bit lowest.
  void runs(size_t r, uint32_t single, uint32_t prefix) {
    while (r > 0) {
      if (r == 1) {
        put_bits(single, 3);
        return;
      }
      const size_t c = r >= kLongRun ? 0 : std::min<size_t>(r, 7);
      put_bits(prefix | 1u << 2 | uint32_t(c) << 3, 6);
      r -= c == 0 ? kLongRun : c;
    }
  }
  void repeats(size_t r) { runs(r, 0b001, 0b01); }
  void aboves(size_t r) { runs(r, 0b011, 0b11); }
};

constexpr uint32_t kTwoBack = 0b01 | 1u << 2 | 1u << 3;    // 1 0 1 1 0 0
constexpr uint32_t kAboveRight = 0b11 | 1u << 2 | 1u << 3;  // 1 1 1 1 0 0

}  // namespace

DecodeResult image_decode(const uint8_t* src, size_t src_len, uint8_t* out, size_t n, int64_t row_width) {
  const size_t w = (row_width <= 1 || uint64_t(row_width) > n) ? n : size_t(row_width);
  BitSource s{src, src ? src_len : 0};
  size_t o = 0;
  bool damaged = false;
  while (o < n) {
    const int b0 = s.bit();
    if (b0 < 0) {
      damaged = true;
      break;
    }
    if (b0 == 0) {  // literal
      if (s.pos >= s.len) {
        damaged = true;
        break;
      }
      out[o++] = s.src[s.pos++];
      continue;
    }
    const int b1 = s.bit(), b2 = s.bit();
    if ((b1 | b2) < 0) {
      damaged = true;
      break;
    }
    size_t count = 1;   // bytes of a run
    bool single = false;  // one byte copied from `back` positions back
    size_t back = 0;
    if (b2 == 1) {
      const int c = s.count();
      if (c < 0) {
        damaged = true;
        break;
      }
      if (c == 0) count = kLongRun;
      else if (c == 1) single = true, back = b1 == 0 ? 2 : w - 1;
      else count = size_t(c);
    }
    if (single) {
      if (back == 0 || back > o) {
        damaged = true;
        break;
      }
      out[o] = out[o - back];
      ++o;
      continue;
    }
    const size_t take = std::min(count, n - o);
    if (b1 == 0) {  // repeat the previous byte
      if (o == 0) {
        damaged = true;
        break;
      }
      std::memset(out + o, out[o - 1], take);
    } else {  // from the row above
      if (o < w) {
        damaged = true;
        break;
      }
      if (take <= w) {
        std::memcpy(out + o, out + o - w, take);
      } else {
        for (size_t k = 0; k < take; ++k) out[o + k] = out[o + k - w];
      }
    }
    o += take;
  }
  if (o < n) std::memset(out + o, 0, n - o);
  return DecodeResult{o, s.pos, damaged};
}

size_t image_encode(const uint8_t* in, size_t len, int64_t row_width, std::vector<uint8_t>& out) {
  if (len == 0) return 0;
  const size_t start = out.size();
  const size_t w = (row_width > 1 && uint64_t(row_width) <= len) ? size_t(row_width) : len;
  BitSink sink(out);

  auto run_previous = [&](size_t i) {
    size_t k = i;
    const uint8_t v = in[i - 1];
    while (k < len && in[k] == v) ++k;
    return k - i;
  };
  auto run_above = [&](size_t i) {
    size_t k = i;
    while (k < len && in[k] == in[k - w]) ++k;
    return k - i;
  };

  sink.literal(in[0]);
  size_t i = 1;
  // The first row's worth of groups never looks above; afterwards at least one row lies
  // behind every position.
  for (size_t g = 0; g < w && i < len; ++g) {
    const size_t r = run_previous(i);
    if (r > 0) {
      sink.repeats(r);
      i += r;
    } else if (i >= 2 && in[i] == in[i - 2]) {
      sink.put_bits(kTwoBack, 6);
      ++i;
    } else {
      sink.literal(in[i]);
      ++i;
    }
  }
  while (i < len) {
    const size_t r = run_previous(i);
    const size_t u = run_above(i);
    if (r == 0 && u == 0) {
      if (in[i] == in[i - 2]) sink.put_bits(kTwoBack, 6);
      else if (in[i] == in[i - (w - 1)]) sink.put_bits(kAboveRight, 6);
      else sink.literal(in[i]);
      ++i;
    } else if (u > r) {
      sink.aboves(u);
      i += u;
    } else {
      sink.repeats(r);
      i += r;
    }
  }
  sink.close();
  return out.size() - start;
}

}  // namespace velmo

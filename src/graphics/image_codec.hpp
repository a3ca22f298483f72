// The image codec: the compressed form in which pictures, backgrounds and sprite
// phases are stored. A stream interleaves 16-bit little-endian words of flag bits with
// literal bytes; codes repeat the previous byte, copy the byte two back, copy bytes
// from the row above, or copy one byte from above and to the right.
//
// Decoding bounds every read by the stream and every write by the output: a damaged
// stream stops the decoder early and never touches anything outside the pixel area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo {

struct DecodeResult {
  size_t produced = 0;   // bytes of output written (N for a well-formed stream)
  size_t consumed = 0;   // bytes of the stream read
  bool damaged = false;  // a code reached before the output's start, or the stream ran out
};

// Decodes `src` into exactly `out_len` bytes of `out` with row width `row_width` (taken as
// out_len when out_len < row_width or row_width <= 1). Bytes that a damaged stream leaves
// unproduced are set to 0.
DecodeResult image_decode(const uint8_t* src, size_t src_len, uint8_t* out, size_t out_len, int64_t row_width);

// The most bytes a stream of `stream_bytes` bytes can decode to: a six-bit code gives at
// most 22 bytes, and every stream byte holds at most eight code bits.
inline uint64_t codec_output_bound(uint64_t stream_bytes) { return (stream_bytes * 8 / 6 + 1) * 22; }

// Whether a stream of `stream_bytes` bytes can make an image of `pixels` pixels. Outside
// data whose stream cannot is refused: a few bytes would otherwise stand for an image of
// any size, most of it zeros.
inline bool stream_fills(uint64_t pixels, uint64_t stream_bytes) { return pixels <= codec_output_bound(stream_bytes); }

// Encodes `length` bytes with row width `row_width` (the whole input is one row when
// length < row_width or row_width <= 1), appending to `out`. Returns the bytes written.
size_t image_encode(const uint8_t* in, size_t length, int64_t row_width, std::vector<uint8_t>& out);

inline std::vector<uint8_t> image_encode(const uint8_t* in, size_t length, int64_t row_width) {
  std::vector<uint8_t> out;
  image_encode(in, length, row_width, out);
  return out;
}

}  // namespace velmo

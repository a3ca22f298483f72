// The image codec on arbitrary bytes: decoding any stream stays inside its output and
// reports honest counts; encoding the bytes as an image and decoding it gives them back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/image_codec.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Two bytes choose the output length and the row width; the rest is the stream.
  const size_t n = size_t(data[0]) * 16 + (data[1] & 15);
  const int64_t width = int64_t(data[1] >> 4) * 7 - 3;
  const uint8_t* stream = data + 2;
  const size_t stream_len = size - 2;

  std::vector<uint8_t> out(n);
  velmo::DecodeResult r = velmo::image_decode(stream, stream_len, out.data(), n, width);
  check(r.produced <= n && r.consumed <= stream_len);
  check(r.damaged || r.produced == n);
  for (size_t k = r.produced; k < n; ++k) check(out[k] == 0);

  // The stream bytes as an image of the chosen width.
  std::vector<uint8_t> enc = velmo::image_encode(stream, stream_len, width);
  std::vector<uint8_t> back(stream_len);
  r = velmo::image_decode(enc.data(), enc.size(), back.data(), back.size(), width);
  check(!r.damaged && r.consumed == enc.size());
  check(std::memcmp(back.data(), stream, stream_len) == 0);
  return 0;
}

// The image codec: decoding speed on typical board pictures and backgrounds, against a
// plain copy of the same number of bytes; and encoding as sprite files do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/image_codec.hpp"

namespace {

// A backdrop-like image: horizontal bands with a little texture and some shapes.
std::vector<uint8_t> scene(int w, int h) {
  std::mt19937 rng(3);
  std::vector<uint8_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = uint8_t(2 + 6 * (y / 24 % 35));
      if ((x - 100) * (x - 100) + (y - 80) * (y - 80) < 2500) v = 80;
      if (rng() % 16 == 0) v = uint8_t(v + 1);
      px[size_t(y) * size_t(w) + size_t(x)] = v;
    }
  return px;
}

std::vector<uint8_t> noise(int w, int h) {
  std::mt19937 rng(5);
  std::vector<uint8_t> px(size_t(w) * size_t(h));
  for (auto& p : px) p = uint8_t(rng());
  return px;
}

void decode_bench(benchmark::State& state, const std::vector<uint8_t>& px, int w) {
  std::vector<uint8_t> enc = velmo::image_encode(px.data(), px.size(), w);
  std::vector<uint8_t> out(px.size());
  for (auto _ : state) {
    velmo::DecodeResult r = velmo::image_decode(enc.data(), enc.size(), out.data(), out.size(), w);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
  state.counters["ratio"] = double(enc.size()) / double(px.size());
}

void BM_DecodeScene640x480(benchmark::State& s) { decode_bench(s, scene(640, 480), 640); }
void BM_DecodeNoise640x480(benchmark::State& s) { decode_bench(s, noise(640, 480), 640); }
void BM_DecodePicture32x32(benchmark::State& s) { decode_bench(s, scene(32, 32), 32); }
BENCHMARK(BM_DecodeScene640x480);
BENCHMARK(BM_DecodeNoise640x480);
BENCHMARK(BM_DecodePicture32x32);

// The bound a decoder could reach: copying the decoded bytes.
void BM_Memcpy640x480(benchmark::State& state) {
  std::vector<uint8_t> src = scene(640, 480), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_Memcpy640x480);

void BM_EncodeScene640x480(benchmark::State& state) {
  std::vector<uint8_t> px = scene(640, 480), out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(velmo::image_encode(px.data(), px.size(), 640, out));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
BENCHMARK(BM_EncodeScene640x480);

}  // namespace

// Frame cost of the display: a fully dirty 60 x 37-square board (1920 x 1184 pixels)
// composed from the background layer and presented through the palette at zoom 2 into
// the headless window (3840 x 2368), against plain copies of the same amounts of memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/frame_loop.hpp"
#include "platform/headless/headless_platform.hpp"

namespace velmo {
namespace {

constexpr int kSquaresW = 60, kSquaresH = 37;

struct BenchDisplay {
  StopFlags stop;
  DisplayState d;
  BenchDisplay(int zoom) {
    DisplayConfig c;
    c.headless = true;
    c.stop = &stop;
    c.board_sq_w = kSquaresW;
    c.board_sq_h = kSquaresH;
    graphics_start(d, c);
    for (size_t i = 0; i < d.frame.background.size(); ++i) d.frame.background[i] = uint8_t(2 + i % 222);
    wait_command(d, 0.0);
    // 4 pixels less than the scaled board: the zoom step lands exactly on `zoom`.
    d.platform.window.set_client_size(d.frame.board_w * zoom - 4, d.frame.board_h * zoom - 4);
    pump(d, false);
  }
  ~BenchDisplay() { graphics_stop(d); }
};

void compose_and_present(benchmark::State& state) {
  BenchDisplay b(int(state.range(0)));
  if (b.d.screen.zoom != double(state.range(0))) state.SkipWithError("zoom not reached");
  HeadlessBackend& h = *headless_backend(b.d.platform);
  int64_t pixels_before = h.presented_pixels;
  for (auto _ : state) {
    mark_all_dirty(b.d.frame);
    display_update(b.d);
    benchmark::DoNotOptimize(h.frame.data());
  }
  state.counters["screen_px_per_frame"] =
      double(h.presented_pixels - pixels_before) / double(std::max<int64_t>(1, state.iterations()));
  state.counters["board_bytes"] = double(b.d.frame.back_buffer.size());
}
BENCHMARK(compose_and_present)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(1);

// The 8-bit board itself, copied once: the floor for composing.
void memcpy_board(benchmark::State& state) {
  std::vector<uint8_t> src(size_t(kSquaresW) * 32 * kSquaresH * 32, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(memcpy_board)->Unit(benchmark::kMicrosecond);

// The presented frame at zoom 2 (32-bit pixels), copied once: the floor for presenting.
void memcpy_screen_frame(benchmark::State& state) {
  std::vector<uint32_t> src(size_t(kSquaresW) * 64 * kSquaresH * 64, 7), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size() * 4));
}
BENCHMARK(memcpy_screen_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo

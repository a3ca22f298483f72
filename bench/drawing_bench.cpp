// Painting and transformations: a million pen dots of width 1, 100 000 lines of width 3,
// a flood fill of a whole 60 x 37-square board against a plain memset of the same pixels,
// a 20-line textout (its lines drawn before), a one-line textout of a line never drawn
// before, and a smooth resize (640 x 480 to 1280 x 960) and smooth 30 degree rotation of a
// background.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/transform.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

// Times drawing routines on prepared data. The pen, line and flood benchmarks draw through a bare
// Canvas over a Layer's own memory, with no display running, while the textout ones start a
// headless DisplayState and attach it to an Engine. The transforms work on a generated Background,
// copied afresh for each pass. Coordinates come from a generator with fixed seeds, so its sequence
// repeats from run to run.
constexpr int kBoardW = 60 * 32, kBoardH = 37 * 32;

struct Layer {
  std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kBoardW) * kBoardH, 223);
  // Points into px, so px must stay declared first: members are initialised in order. A copied
  // Layer would still draw on the original's pixels.
  Canvas c{px.data(), kBoardW, kBoardH, nullptr};
};

void BM_PenDotsWidth1(benchmark::State& state) {
  Layer l;
  uint32_t k = 1;
  for (auto _ : state) {
    for (int i = 0; i < 1000000; ++i) {
      // Unsigned arithmetic wraps at 32 bits. The low bits of such a sequence repeat after a short
      // cycle, so the coordinates are taken from higher bits.
      k = k * 1664525 + 1013904223;
      pen_dot(l.c, (k >> 8) % kBoardW, (k >> 20) % kBoardH, 1, uint8_t(2 + i % 200));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_PenDotsWidth1)->Unit(benchmark::kMillisecond);

void BM_LinesWidth3(benchmark::State& state) {
  Layer l;
  uint32_t k = 7;
  auto next = [&k](int n) {
    k = k * 1664525 + 1013904223;
    return int64_t((k >> 8) % uint32_t(n));
  };
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      const int64_t x = next(kBoardW), y = next(kBoardH);
      // The far end lies -100 to +99 pixels from the start on each axis. A start at x = 0 can thus
      // end at x = -100, so lines that leave the board are timed too.
      draw_line(l.c, x, y, x + next(200) - 100, y + next(200) - 100, 3, uint8_t(2 + i % 200));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LinesWidth3)->Unit(benchmark::kMillisecond);

void BM_FloodWholeBoard(benchmark::State& state) {
  Layer l;
  uint8_t colour = 2;
  for (auto _ : state) {
    draw_flood(l.c, 100, 100, colour);
    // The next fill needs a colour other than the one now covering the layer, or it would have
    // nothing to change.
    colour = colour == 2 ? 3 : 2;
    benchmark::ClobberMemory();
  }
  // One byte per pixel, 1920 x 1184 = 2,273,280 per pass, counted as in the memset benchmark so
  // that the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * int64_t(l.px.size()));
}
BENCHMARK(BM_FloodWholeBoard)->Unit(benchmark::kMillisecond);

void BM_MemsetWholeBoard(benchmark::State& state) {
  Layer l;
  uint8_t colour = 2;
  for (auto _ : state) {
    std::memset(l.px.data(), colour, l.px.size());
    colour = colour == 2 ? 3 : 2;
    // Makes the compiler treat the pixels as read, so it cannot drop the memset as a dead store.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(l.px.size()));
}
BENCHMARK(BM_MemsetWholeBoard)->Unit(benchmark::kMillisecond);

void BM_Textout20Lines(benchmark::State& state) {
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.headless = true;
  c.stop = &stop;
  c.board_sq_w = 60;
  c.board_sq_h = 37;
  graphics_start(d, c);
  auto e = std::make_unique<Engine>();
  e->display = &d;
  TextoutRequest r;
  for (int i = 0; i < 20; ++i) r.lines.push_back("Line " + std::to_string(i) + ": the quick brown fox jumps");
  r.colour = 212;
  r.x = 32;
  r.y = 1100;
  r.height = 20;
  r.width_factor = 1;
  for (auto _ : state) benchmark::DoNotOptimize(textout(*e, r));
  // Detached before the display stops, so the engine is destroyed later without a pointer to a
  // stopped display.
  e->display = nullptr;
  graphics_stop(d);
}
BENCHMARK(BM_Textout20Lines)->Unit(benchmark::kMillisecond);

// A line the font has not drawn before, every time: a score that changes each tick.
void BM_TextoutNewLine(benchmark::State& state) {
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.headless = true;
  c.stop = &stop;
  c.board_sq_w = 60;
  c.board_sq_h = 37;
  graphics_start(d, c);
  auto e = std::make_unique<Engine>();
  e->display = &d;
  TextoutRequest r;
  // One empty entry, so that lines[0] exists when the loop assigns to it.
  r.lines = {""};
  r.colour = 212;
  r.x = 32;
  r.y = 1100;
  r.height = 16;
  r.width_factor = 1;
  int64_t score = 0;
  for (auto _ : state) {
    r.lines[0] = "Score: " + std::to_string(score++);
    benchmark::DoNotOptimize(textout(*e, r));
  }
  e->display = nullptr;
  graphics_stop(d);
}
BENCHMARK(BM_TextoutNewLine)->Unit(benchmark::kMicrosecond);

// Blocks of 8 x 8 pixels with values from 2 to 223: at x = 16, y = 8 the value is 2 + (2 + 3) = 7.
Background photo() {
  Background b = new_background(640, 480);
  uint8_t* px = b.get_mutable()->pixels;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) px[y * 640 + x] = uint8_t(2 + (x / 8 + y / 8 * 3) % 222);
  return b;
}

void BM_SmoothResize640To1280(benchmark::State& state) {
  const Background src = photo();
  for (auto _ : state) {
    // Without a new copy, the second pass would start from a picture already 1280 x 960.
    Background b = src;
    resize(b, 1280, 960, true, true);
    benchmark::DoNotOptimize(b->width);
  }
}
BENCHMARK(BM_SmoothResize640To1280)->Unit(benchmark::kMillisecond);

void BM_SmoothRotate30(benchmark::State& state) {
  const Background src = photo();
  for (auto _ : state) {
    // Starting from src keeps each pass at 30 degrees (pi / 6 radians) instead of turning the last
    // result further.
    Background b = src;
    rotate(b, std::numbers::pi / 6, true, true);
    benchmark::DoNotOptimize(b->width);
  }
}
BENCHMARK(BM_SmoothRotate30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo

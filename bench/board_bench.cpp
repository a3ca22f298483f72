// Composing the board: a fully dirty 20 x 15-square board of pictures (a third opaque, a
// third with transparent and shadow pixels, a third blank) over the background layer,
// with sprites walking over it; the cost of a frame where only the sprites move; and a
// frame of the largest common board, 60 x 37 squares, with 200 sprites always on the move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "graphics/board.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/sprites.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

constexpr int kSquaresW = 20, kSquaresH = 15;

Picture picture_of(int kind) {
  Picture p = new_picture();
  uint8_t* px = picture_for_writing(p);
  for (int k = 0; k < 1024; ++k)
    px[k] = kind == 0 ? uint8_t(2 + k % 200) : kind == 1 ? uint8_t(k % 5 == 0 ? 0 : k % 7 == 0 ? 1 : 90) : 0;
  return p;
}

struct BenchBoard {
  StopFlags stop;
  DisplayState d;
  std::unique_ptr<Engine> e = std::make_unique<Engine>();
  int w, h;

  explicit BenchBoard(int sprites, int squares_w = kSquaresW, int squares_h = kSquaresH) : w(squares_w), h(squares_h) {
    for (int k = 0; k < 3; ++k) e->values.pictures.push(picture_of(k));
    Map m = new_map(w, h, Picture());
    for (int i = 0; i < w * h; ++i) m.get_mutable()->squares[i].picture = e->values.pictures[i % 3];
    e->values.maps.push(std::move(m));
    Sprite s = new_sprite(4, 1);
    s.get_mutable()->still = 2;
    for (int k = 0; k < 4; ++k) {
      s.get_mutable()->images[k] = new_background(28, 28);
      uint8_t* px = s.get_mutable()->images[k].get_mutable()->pixels;
      for (int i = 0; i < 28 * 28; ++i) px[i] = uint8_t(i % 9 == 0 ? 0 : 20 + k);
    }
    for (int i = 0; i < sprites; ++i) {
      SpriteRecord r;
      r.sprite = s;
      e->values.sprites.push(r);
    }
    DisplayConfig c;
    c.headless = true;
    c.stop = &stop;
    c.board_sq_w = w;
    c.board_sq_h = h;
    graphics_start(d, c);
    e->display = &d;
    board_attach(*e, d);
    for (int i = 0; i < sprites; ++i) {
      sprite_set_visible(*e, i, true);
      sprite_set_position(*e, i, (i * 3) % w, (i * 2) % h);
    }
    wait_command(d, 0.0);
  }
  ~BenchBoard() {
    e->display = nullptr;
    graphics_stop(d);
  }
};

void BM_ComposeWholeBoard(benchmark::State& state) {
  BenchBoard b(int(state.range(0)));
  for (auto _ : state) {
    mark_all_dirty(b.d.frame);
    display_update(b.d);
    benchmark::DoNotOptimize(b.d.frame.back_buffer.data());
  }
  state.counters["squares"] = kSquaresW * kSquaresH;
}
BENCHMARK(BM_ComposeWholeBoard)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

// Sprites walking: each tick moves them; a display update follows.
void BM_SpritesWalking(benchmark::State& state) {
  const int n = int(state.range(0));
  BenchBoard b(n);
  int64_t step = 0;
  for (auto _ : state) {
    if (step++ % 40 == 0)
      for (int i = 0; i < n; ++i) sprite_set_position(*b.e, i, double((step + i * 5) % kSquaresW), double(i % kSquaresH));
    sprites_tick(*b.e);
    display_update(b.d);
    benchmark::DoNotOptimize(b.d.frame.back_buffer.data());
  }
}
BENCHMARK(BM_SpritesWalking)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// One frame (a tick and its display update) of a 60 x 37 board, 1920 x 1184 pixels, with
// sprites that never stand still: each one that arrives is sent up to two squares on. The
// frame should cost a small fraction of the 55 ms tick. Second argument 0: the headless
// screen (1024 x 768), so the board is shown at zoom 17/32; 1: a screen where it fits at
// zoom 1.
void BM_LargeBoardMovingSprites(benchmark::State& state) {
  const int n = int(state.range(0));
  BenchBoard b(n, 60, 37);
  if (state.range(1) == 1) {
    headless_backend(b.d.platform)->config.screen = ScreenSizes{2560, 1600, 2560, 1570};
    b.d.screen.metrics = b.d.platform.window.screen_sizes();
    b.d.screen.preferred_zoom = 1;
    place_window(b.d);
    pump(b.d, false);
  }
  int64_t moving = 0;
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(range));
  };
  int64_t moves = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const SpriteRecord& r = b.e->values.sprites[i];
      if (r.moving) continue;
      const double x = std::clamp(r.target_x + next(5) - 2, 0.0, double(b.w - 1));
      const double y = std::clamp(r.target_y + next(5) - 2, 0.0, double(b.h - 1));
      sprite_set_position(*b.e, i, x, y == r.target_y && x == r.target_x ? std::fmod(y + 1, b.h) : y);
      ++moves;
    }
    moving += int64_t(b.e->sprite_world.moving.size());
    sprites_tick(*b.e);
    display_update(b.d);
    benchmark::DoNotOptimize(b.d.frame.back_buffer.data());
  }
  state.counters["moves_per_frame"] = benchmark::Counter(double(moves) / double(state.iterations()));
  state.counters["moving"] = benchmark::Counter(double(moving) / double(state.iterations()));
  state.counters["zoom"] = b.d.screen.zoom;
}
BENCHMARK(BM_LargeBoardMovingSprites)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo

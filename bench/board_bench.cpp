// Composing the board: a fully dirty 20 x 15-square board of pictures (a third opaque, a
// third with transparent and shadow pixels, a third blank) over the background layer,
// with sprites walking over it; and the cost of a frame where only the sprites move.
#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/board.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/sprites.hpp"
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

  explicit BenchBoard(int sprites) {
    for (int k = 0; k < 3; ++k) e->values.pictures.push(picture_of(k));
    Map m = new_map(kSquaresW, kSquaresH, Picture());
    for (int i = 0; i < kSquaresW * kSquaresH; ++i) m.get_mutable()->squares[i].picture = e->values.pictures[i % 3];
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
    c.board_sq_w = kSquaresW;
    c.board_sq_h = kSquaresH;
    graphics_start(d, c);
    e->display = &d;
    board_attach(*e, d);
    for (int i = 0; i < sprites; ++i) {
      sprite_set_visible(*e, i, true);
      sprite_set_position(*e, i, (i * 3) % kSquaresW, (i * 2) % kSquaresH);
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

}  // namespace
}  // namespace velmo

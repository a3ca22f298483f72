// A headless display for tests, started and stopped like a run does.
#pragma once
#include <gtest/gtest.h>

#include "graphics/frame_loop.hpp"
#include "platform/headless/headless_platform.hpp"

namespace velmo::test {

struct HeadlessDisplay {
  StopFlags stop;
  DisplayState d;

  explicit HeadlessDisplay(DisplayConfig c = {}) {
    c.headless = true;
    c.stop = &stop;
    started = graphics_start(d, c);
    EXPECT_TRUE(started);
  }
  ~HeadlessDisplay() { graphics_stop(d); }
  HeadlessDisplay(const HeadlessDisplay&) = delete;
  HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

  HeadlessBackend& backend() { return *headless_backend(d.platform); }
  // The colour a board pixel (x, y upward) has in the background layer.
  void paint_background(int x, int y, uint8_t index) {
    d.frame.background[size_t(y) * size_t(d.frame.board_w) + size_t(x)] = index;
  }
  void paint_square(int sx, int sy, uint8_t index) {
    for (int y = 0; y < kSquarePixels; ++y)
      for (int x = 0; x < kSquarePixels; ++x) paint_background(sx * kSquarePixels + x, sy * kSquarePixels + y, index);
    mark_square_dirty(d.frame, sx, sy);
  }
  // Client pixel of the presented frame.
  uint32_t client_pixel(int x, int y) { return backend().frame[size_t(y) * size_t(backend().client_w) + size_t(x)]; }

  bool started = false;
};

}  // namespace velmo::test

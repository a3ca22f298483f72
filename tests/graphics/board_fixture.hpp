// An engine loaded from a program image with a headless display joined to it, as a run
// joins them.
#pragma once
#include <memory>

#include "display_fixture.hpp"
#include "graphics/board.hpp"
#include "graphics/frame_loop.hpp"
#include "media_fixture.hpp"

namespace velmo::test {

struct Board {
  LoadedEngine e;
  std::unique_ptr<HeadlessDisplay> h;

  explicit Board(const ProgramImage& img) : e(img) {
    DisplayConfig c;
    c.board_sq_w = e->values.maps.element(0)->width;
    c.board_sq_h = e->values.maps.element(0)->height;
    h = std::make_unique<HeadlessDisplay>(c);
    e->display = &h->d;
    board_attach(*e, h->d);
  }
  ~Board() { e->display = nullptr; }
  FrameState& f() { return h->d.frame; }
  uint8_t back(int x, int y) { return f().back_buffer[size_t(y) * size_t(f().board_w) + size_t(x)]; }
  uint8_t layer(int x, int y) { return f().background[size_t(y) * size_t(f().board_w) + size_t(x)]; }
  void compose() {
    f().window_shown = true;
    display_update(h->d);
  }
};

}  // namespace velmo::test

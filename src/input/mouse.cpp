// The mouse half of the input filter, the board position of the mouse and the pointer
// areas.
#include <algorithm>
#include <cmath>

#include "graphics/frame_loop.hpp"
#include "graphics/image_icons.hpp"
#include "graphics/sprites.hpp"
#include "input/input.hpp"

namespace velmo {
namespace {

// Keeps the mouse state from platform events, converts the client position to board units after
// each pump, and picks the pointer shape from a list of areas. Events only store client
// coordinates and button flags; the board position and the shape follow in mouse_after_pump, so
// both reflect the last event of the pump. Areas are in board pixels with y up, later ones lie
// over earlier ones, and each new area removes those it covers completely.
void common(InputState& in, int32_t x, int32_t y, int32_t held) {
  in.left_held = (held & kButtonLeft) != 0;
  in.right_held = (held & kButtonRight) != 0;
  in.client_x = x;
  in.client_y = y;
  in.mouse_seen = true;
}

// The board pixel under the mouse (y up); false when it is off the shown board (windowed).
bool board_pixel(const InputState& in, int32_t& px, int32_t& py) {
  const DisplayState& d = *in.display;
  const ScreenState& s = d.screen;
  const double z = s.zoom > 0 ? s.zoom : 1.0;
  px = int32_t(std::nearbyint((in.client_x - s.offset_x) / z));
  // Client y grows downwards, so it is taken from the bottom edge: with offset 0, scaled height
  // 800 and zoom 2, client y 200 gives 300.
  py = int32_t(std::nearbyint((s.offset_y + s.scaled_h - in.client_y) / z));
  const int bw = d.frame.board_w, bh = d.frame.board_h;
  if (s.fullscreen) {
    px = std::clamp(px, 0, bw - 1);
    py = std::clamp(py, 0, bh - 1);
    return true;
  }
  return px >= 0 && px < bw && py >= 0 && py < bh;
}

bool area_has(const PointerArea& a, int32_t x, int32_t y) {
  // Right and top edges are excluded, so areas that touch do not share a pixel.
  return x >= a.left && x < a.right && y >= a.bottom && y < a.top;
}

// The shape for the mouse where it is now: the last area under it, else the arrow.
uintptr_t shape_here(const InputState& in) {
  if (in.areas.empty() || in.display->frame.board_hidden) return 0;
  int32_t px = 0, py = 0;
  if (!board_pixel(in, px, py)) return 0;
  for (auto a = in.areas.rbegin(); a != in.areas.rend(); ++a)
    if (area_has(*a, px, py)) return a->shape;
  return 0;
}

void show_shape(InputState& in, uintptr_t shape) {
  if (shape == in.shown_shape) return;
  in.shown_shape = shape;
  in.display->platform.input.set_pointer(shape);
}

}  // namespace

bool mouse_event(InputState& in, const PlatformEvent& ev) {
  // Button events pack the changed button into the low byte and the held buttons above it; pointer
  // events carry the held buttons in the whole of d.
  const int32_t button = ev.d & 0xFF, held = ev.d >> 8;
  switch (input_kind(ev)) {
    case InputKind::pointer: common(in, ev.b, ev.c, ev.d); break;
    case InputKind::button_double:
      // Falls through to the press case, so a double click also counts as a click.
      if (button == kButtonLeft) in.left_double = true;
      if (button == kButtonRight) in.right_double = true;
      [[fallthrough]];
    case InputKind::button_down:
      if (button == kButtonLeft) in.left_click = true;
      if (button == kButtonRight) in.right_click = true;
      common(in, ev.b, ev.c, held);
      break;
    case InputKind::button_up: common(in, ev.b, ev.c, held); break;
    case InputKind::nc_button_down:
    case InputKind::nc_button_up: {
      const bool down = input_kind(ev) == InputKind::nc_button_down;
      // These events carry just the button, with no held mask, so only that button's flag changes,
      // and no click is noted.
      if (ev.d == kButtonLeft) in.left_held = down;
      if (ev.d == kButtonRight) in.right_held = down;
      in.client_x = ev.b;
      in.client_y = ev.c;
      in.mouse_seen = true;
      break;
    }
    default: break;
  }
  return false;
}

void mouse_after_pump(InputState& in) {
  DisplayState& d = *in.display;
  int x = 0, y = 0;
  // Until a first mouse event has come, the position is asked from the system.
  if (!in.mouse_seen && d.platform.input.pointer_position(x, y)) {
    in.client_x = x;
    in.client_y = y;
  }
  if (d.frame.board_hidden || !d.frame.main_window_current) {
    // Without a shown board a unit is 32 client pixels, with y turned upwards: at client height
    // 480, y 479 gives 0.
    in.board_x = in.client_x / 32.0;
    in.board_y = (d.screen.client_h - in.client_y - 1) / 32.0;
  } else {
    mouse_board_position(d.screen, in.client_x, in.client_y, in.board_x, in.board_y);
  }
  show_shape(in, shape_here(in));
}

bool mouse_in(const InputState& in, double x, double y, double w, double h) {
  return x <= in.board_x && in.board_x < x + w && y <= in.board_y && in.board_y < y + h;
}

void mouse_pointer(InputState& in, const Picture& picture, double x, double y, double w, double h) {
  PointerArea a;
  a.left = square_to_pixels(x);
  a.bottom = square_to_pixels(y);
  const int64_t pw = square_to_pixels(w), ph = square_to_pixels(h);
  // Returns before the covered areas are removed, so an empty rectangle changes nothing.
  if (pw <= 0 || ph <= 0) return;
  // Added in 64 bits and capped, as left plus width can exceed the 32-bit range.
  a.right = int32_t(std::min<int64_t>(int64_t(a.left) + pw, INT32_MAX));
  a.top = int32_t(std::min<int64_t>(int64_t(a.bottom) + ph, INT32_MAX));
  Platform& p = in.display->platform;
  // Areas wholly covered by the new one are gone.
  auto covered = [&](const PointerArea& o) {
    return o.left >= a.left && o.right <= a.right && o.bottom >= a.bottom && o.top <= a.top;
  };
  for (const PointerArea& o : in.areas)
    if (covered(o)) {
      // The shape on show is swapped for the arrow before it is freed, so the system is not left
      // displaying a freed one.
      if (o.shape == in.shown_shape) show_shape(in, 0);
      p.input.free_pointer(o.shape);
    }
  std::erase_if(in.areas, covered);
  a.picture = picture;
  if (!picture.is_empty_object()) {
    const PointerShape& s = picture_pointer(picture);
    a.shape = p.input.make_pointer(PointerPlanes{s.and_plane.data(), s.xor_plane.data(), s.hot_x, s.hot_y});
  }
  in.areas.push_back(std::move(a));
  // Chosen again at once, so the new area takes effect under a mouse that does not move.
  show_shape(in, shape_here(in));
}

}  // namespace velmo

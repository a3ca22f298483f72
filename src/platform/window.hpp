// The main window and the presenter that puts 8-bit board pixels on it. Sizes are in
// device pixels, so that a board pixel maps onto whole screen pixels on HiDPI screens too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.hpp"

namespace velmo {

// A block of palette indexes, `first_row` being its top row; `stride` may be negative
// (the back buffer keeps its rows bottom-up).
struct PixelBlock {
  const uint8_t* first_row = nullptr;
  ptrdiff_t stride = 0;
  int width = 0, height = 0;
};

struct DisplayMode {
  int width = 0, height = 0;
  bool operator==(const DisplayMode&) const = default;
};

struct WindowInfo {
  int client_w = 0, client_h = 0;  // status bar excluded; the mode size in full screen
  bool maximised = false;
  bool minimised = false;
  bool visible = false;
  int device_scale = 1;            // device pixels per logical pixel
};

struct WindowOps {
  void (*set_caption)(void* self, const std::string& utf8);
  void (*set_status_text)(void* self, const std::string& utf8);
  // Showing the bar makes the window taller by the bar's height; the client stays.
  void (*show_status_bar)(void* self, bool shown);
  void (*show_window)(void* self, bool shown);
  WindowInfo (*info)(void* self);
  ScreenSizes (*screen_sizes)(void* self);
  // Sizes the normal window so that its client area is w x h.
  void (*set_client_size)(void* self, int w, int h);
  void (*set_maximised)(void* self, bool on);
  // Tells a window manager that sizes should move in these steps (a hint only).
  void (*set_size_step)(void* self, int w_step, int h_step);
  // 256 colours as 0xRRGGBB.
  void (*set_palette)(void* self, const uint32_t* rgb);
  // Puts the block at client position (x, y) through the palette; clipped to the client.
  void (*present)(void* self, const PixelBlock& block, int x, int y);
  // Fills a client rectangle with one colour (0xRRGGBB); clipped to the client.
  void (*fill)(void* self, int x, int y, int w, int h, uint32_t rgb);
  // Full-screen modes, sorted by width then height; empty when full screen is impossible.
  std::vector<DisplayMode> (*display_modes)(void* self);
  // Covers the screen; the client area becomes the mode, shown centred and letterboxed.
  bool (*enter_fullscreen)(void* self, DisplayMode mode);
  void (*leave_fullscreen)(void* self);
  // Turns client position (x, y) into screen position, both in device pixels; in full
  // screen through the letterbox. False when the window has no place on a screen.
  bool (*client_to_screen)(void* self, int& x, int& y);
  // Reads the w x h screen pixels at screen position (x, y) as 24-bit colour: 3 bytes
  // (red, green, blue) per pixel, rows top-down. Pixels off the screen are black. False
  // when the screen cannot be read (headless runs have none); `rgb` is then undefined.
  bool (*capture_screen)(void* self, int x, int y, int w, int h, std::vector<uint8_t>& rgb);
};

struct MainWindow {
  void* self = nullptr;
  const WindowOps* ops = nullptr;

  void set_caption(const std::string& t) { ops->set_caption(self, t); }
  void set_status_text(const std::string& t) { ops->set_status_text(self, t); }
  void show_status_bar(bool on) { ops->show_status_bar(self, on); }
  void show_window(bool on) { ops->show_window(self, on); }
  WindowInfo info() { return ops->info(self); }
  ScreenSizes screen_sizes() { return ops->screen_sizes(self); }
  void set_client_size(int w, int h) { ops->set_client_size(self, w, h); }
  void set_maximised(bool on) { ops->set_maximised(self, on); }
  void set_size_step(int w, int h) { ops->set_size_step(self, w, h); }
  void set_palette(const uint32_t* rgb) { ops->set_palette(self, rgb); }
  void present(const PixelBlock& b, int x, int y) { ops->present(self, b, x, y); }
  void fill(int x, int y, int w, int h, uint32_t rgb) { ops->fill(self, x, y, w, h, rgb); }
  std::vector<DisplayMode> display_modes() { return ops->display_modes(self); }
  bool enter_fullscreen(DisplayMode m) { return ops->enter_fullscreen(self, m); }
  void leave_fullscreen() { ops->leave_fullscreen(self); }
  bool client_to_screen(int& x, int& y) { return ops->client_to_screen(self, x, y); }
  bool capture_screen(int x, int y, int w, int h, std::vector<uint8_t>& rgb) {
    return ops->capture_screen(self, x, y, w, h, rgb);
  }
};

// The standard display sizes that full screen offers below the monitor's own size.
std::vector<DisplayMode> standard_display_modes(int screen_w, int screen_h);

}  // namespace velmo

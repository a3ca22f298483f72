// The desktop backend: a GTK 3 window with a drawing area that shows the board and a
// status bar, a timer on the GLib main context, and full screen with the chosen mode shown
// centred at the largest whole multiple that fits the monitor.
//
// The backend is a module of its own (velmo-gtk.so), opened when the first window opens, so
// that runs without a window never load GTK. The engine sees only the table below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend_module.hpp"
#include "platform/platform.hpp"
#include "platform/widgets.hpp"

namespace velmo {

struct GtkConfig {};

struct GtkBackendTable {
  // Opens the main window in the empty `p`; false when no display can be opened.
  bool (*open)(Platform& p, const GtkConfig& config);
  // X window id of the main window (0 when there is none, or not on X11).
  unsigned long (*window_id)(Platform& p);
  // Runs the main context for `ms` milliseconds and waits until the display server has
  // carried out every request, so that what was presented is on the screen.
  void (*settle)(Platform& p, int ms);
  // Reads the client area back from the display server (device pixels, 0xRRGGBB).
  bool (*capture_client)(Platform& p, std::vector<uint32_t>& rgb, int& w, int& h);
  // Reads a rectangle of the whole screen back (device pixels of the root window).
  bool (*capture_screen)(Platform& p, int x, int y, int w, int h, std::vector<uint32_t>& rgb);
  // A modal error message without owner (UTF-8); false when no display can be opened.
  bool (*message_box)(const std::string& caption, const std::string& text);
  // The controls and dialogs of the open main window (platform/widgets.hpp).
  Widgets (*widgets)(Platform& p);
  // The window plays an input script (--input) as headless runs do: the browser's window,
  // whose tests need the same input at the same ticks. The desktop's does not.
  bool plays_input_scripts;
};

// The table, the module being opened on first use; null when the module cannot be loaded.
inline const GtkBackendTable* gtk_backend() {
  return static_cast<const GtkBackendTable*>(backend_table("gtk"));
}

// Closes what `p` held, then opens the desktop window in it.
inline bool open_gtk_platform(Platform& p, const GtkConfig& config) {
  close_platform(p);
  const GtkBackendTable* b = gtk_backend();
  return b && b->open(p, config);
}

// For desktop tests and tools; each does nothing (0, false) without the module.
inline unsigned long gtk_platform_window_id(Platform& p) {
  const GtkBackendTable* b = gtk_backend();
  return b ? b->window_id(p) : 0;
}
inline void gtk_platform_settle(Platform& p, int ms) {
  if (const GtkBackendTable* b = gtk_backend()) b->settle(p, ms);
}
inline bool gtk_platform_capture_client(Platform& p, std::vector<uint32_t>& rgb, int& w, int& h) {
  const GtkBackendTable* b = gtk_backend();
  return b && b->capture_client(p, rgb, w, h);
}
inline bool gtk_platform_capture_screen(Platform& p, int x, int y, int w, int h, std::vector<uint32_t>& rgb) {
  const GtkBackendTable* b = gtk_backend();
  return b && b->capture_screen(p, x, y, w, h, rgb);
}

}  // namespace velmo

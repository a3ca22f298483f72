// The desktop backend: a GTK 3 window with a drawing area that shows the board and a
// status bar, a timer on the GLib main context, and full screen with the chosen mode shown
// centred at the largest whole multiple that fits the monitor.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/platform.hpp"

namespace velmo {

struct GtkConfig {};

// False when no display can be opened.
bool open_gtk_platform(Platform& p, const GtkConfig& config);

// For desktop tests and tools.
// X window id of the main window (0 when there is none, or not on X11).
unsigned long gtk_platform_window_id(Platform& p);
// Runs the main context for `ms` milliseconds and waits until the display server has
// carried out every request, so that what was presented is on the screen.
void gtk_platform_settle(Platform& p, int ms);
// Reads the client area back from the display server (device pixels, 0xRRGGBB).
bool gtk_platform_capture_client(Platform& p, std::vector<uint32_t>& rgb, int& w, int& h);
// Reads a rectangle of the whole screen back (device pixels of the root window).
bool gtk_platform_capture_screen(Platform& p, int x, int y, int w, int h, std::vector<uint32_t>& rgb);

// For the controls of the window table (platform/gtk/gtk_widgets.cpp): the main window
// (a GtkWindow), the layer that holds its controls (a GtkFixed over the board, made on
// first use), and the way notifications reach the engine.
void* gtk_platform_main_window(Platform& p);
void* gtk_platform_controls_layer(Platform& p);
void gtk_platform_post(Platform& p, const PlatformEvent& e);

}  // namespace velmo

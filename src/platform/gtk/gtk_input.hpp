// Keyboard and pointer of the GTK backend: GDK key events become the platform's key
// events through the keysym table (platform/keysyms.hpp), pointer events are turned into
// client device pixels, and the toggles come from the display server.
#pragma once
#include <gtk/gtk.h>

#include "platform/input.hpp"

namespace velmo {

struct GtkInput;

struct GtkInputHost {
  void* owner = nullptr;
  void (*post)(void* owner, const PlatformEvent& e) = nullptr;
  // Drawing-area position (logical pixels) to client position (device pixels).
  void (*to_client)(void* owner, double lx, double ly, int& x, int& y) = nullptr;
};

// Connects to the window's key and focus events and the area's pointer events.
GtkInput* gtk_input_open(GtkWidget* window, GtkWidget* area, const GtkInputHost& host);
void gtk_input_close(GtkInput* in);
const InputOps* gtk_input_ops();

}  // namespace velmo

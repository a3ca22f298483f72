// What the parts of the GTK module share among themselves (not seen by the engine): the
// main window, the layer its controls sit in (a GtkFixed over the board, made on first
// use), and the way notifications reach the engine's event queue.
#pragma once
#include "platform/platform.hpp"

namespace velmo {

void* gtk_platform_main_window(Platform& p);
void* gtk_platform_controls_layer(Platform& p);
void gtk_platform_post(Platform& p, const PlatformEvent& e);

}  // namespace velmo

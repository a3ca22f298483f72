/*
 * Closes a platform and chooses its widgets by backend kind; the web kind takes the GTK table too,
 * and a missing table yields empty Widgets.
 */
#include "platform/platform.hpp"

#include "platform/gtk/gtk_platform.hpp"
#include "platform/headless/headless_widgets.hpp"
#include "platform/widgets.hpp"

namespace velmo {

void close_platform(Platform& p) {
  close_joysticks(p.joysticks);
  if (p.close && p.self) p.close(p.self);
  // Clearing the struct drops the stale pointers, so a second close finds nothing to call.
  p = Platform{};
}

void platform_prepare_widget_scripts() { register_widget_script_events(); }

Widgets platform_widgets(Platform& p) {
  switch (p.kind) {
    case BackendKind::headless: return headless_widgets(p);
    case BackendKind::gtk:
    case BackendKind::web: {
      const GtkBackendTable* gtk = gtk_backend();
      return gtk ? gtk->widgets(p) : Widgets{};
    }
    default: return Widgets{};
  }
}

void close_joysticks(JoystickDevice& j) {
  if (j.ops && j.ops->close) j.ops->close(j.self);
  j = JoystickDevice{};
}

}  // namespace velmo

// A backend: one event queue and one main window sharing the backend's state. Engine code
// reaches the platform only through these tables.
#pragma once
#include <string>

#include "platform/events.hpp"
#include "platform/input.hpp"
#include "platform/window.hpp"

namespace velmo {

// web: the browser's window (src/platform/web/), a headless backend whose frame is shown in
// the page, so that the input script and the in-memory parts of headless runs serve it too.
enum class BackendKind : uint8_t { none, headless, gtk, web };

struct Platform {
  BackendKind kind = BackendKind::none;
  EventQueue events;
  MainWindow window;
  InputDevice input;        // keyboard toggles, pointer position and shapes
  JoystickDevice joysticks;  // closed with the platform
  void* self = nullptr;
  void (*close)(void* self) = nullptr;  // destroys the window and the backend state
};

inline bool platform_open(const Platform& p) { return p.kind != BackendKind::none; }

// Closes the backend (if open) and leaves `p` empty.
void close_platform(Platform& p);

// The backend's controls and dialogs (platform/widgets.hpp); unavailable without one.
struct Widgets;
Widgets platform_widgets(Platform& p);
// Makes the input script of headless runs know the events of controls and dialogs.
void platform_prepare_widget_scripts();

}  // namespace velmo

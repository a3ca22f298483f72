// The event queue and the timer that pace the engine. The engine has no message loop of
// its own: the frame loop takes events from here whenever it pumps.
#pragma once
#include <cstdint>

namespace velmo {

enum class EventKind : uint8_t {
  none,
  timer,    // one period of the timer has passed: one tick
  quit,     // the main window was closed (or the run's tick limit was reached)
  resized,  // the main window's client area or state changed; a = 1 when the user did it
  input,    // keyboard or pointer; the fields belong to the input subsystem
  control,  // a control or extra window notifies: a = item number, b = code (platform/widgets.hpp)
};

struct PlatformEvent {
  EventKind kind = EventKind::none;
  int32_t a = 0, b = 0, c = 0, d = 0;
};

struct EventOps {
  void (*start_timer)(void* self, int period_ms);
  void (*stop_timer)(void* self);
  // A timer event is waiting; it is not taken. Busy loops ask this, so it must be cheap.
  bool (*timer_pending)(void* self);
  // Takes the next event. With `wait` it blocks until there is one (a running timer
  // guarantees that); without, it returns false when nothing is waiting.
  bool (*next_event)(void* self, bool wait, PlatformEvent& out);
  // Queues the quit notice, as closing the main window does.
  void (*post_quit)(void* self);
};

struct EventQueue {
  void* self = nullptr;
  const EventOps* ops = nullptr;

  void start_timer(int period_ms) { ops->start_timer(self, period_ms); }
  void stop_timer() { ops->stop_timer(self); }
  bool timer_pending() { return ops->timer_pending(self); }
  bool next_event(bool wait, PlatformEvent& out) { return ops->next_event(self, wait, out); }
  void post_quit() { ops->post_quit(self); }
};

}  // namespace velmo

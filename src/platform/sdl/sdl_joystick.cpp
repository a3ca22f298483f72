// Joysticks of the desktop through SDL 2. Only SDL's joystick subsystem is started, on
// the first read, so a program that never asks for a joystick never loads a device.
// Joystick n is the n-th device SDL lists; a device that goes is closed, and the slot
// takes whatever device is n-th at the next read (hot-plugging).
#include <SDL2/SDL.h>

#include "platform/joystick.hpp"
#include "platform/sdl/sdl_module.hpp"

namespace velmo {
namespace {

struct SdlJoysticks {
  bool tried = false, ready = false;
  SDL_Joystick* open[kJoystickCount] = {};
};

SdlJoysticks& of(void* self) { return *static_cast<SdlJoysticks*>(self); }

bool start(SdlJoysticks& s) {
  if (!s.tried) {
    s.tried = true;
    // The focus is our GTK window's, not SDL's; Ctrl+C stays the terminal's (SDL would turn
    // it into an event that nobody reads).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    s.ready = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // Only the state is read: no events pile up in SDL's queue.
    if (s.ready) SDL_JoystickEventState(SDL_IGNORE);
  }
  return s.ready;
}

void set_axis(JoystickAxisRaw& a, SDL_Joystick* j, int axis) {
  if (axis >= SDL_JoystickNumAxes(j)) {
    a = JoystickAxisRaw{};
    return;
  }
  a.min = -32768;
  a.max = 32767;
  a.pos = SDL_JoystickGetAxis(j, axis);
}

bool read(void* self, int n, JoystickRaw& out) {
  SdlJoysticks& s = of(self);
  if (n < 0 || n >= kJoystickCount || !start(s)) return false;
  SDL_JoystickUpdate();  // devices that came or went, and the new positions
  SDL_Joystick*& j = s.open[n];
  if (j && !SDL_JoystickGetAttached(j)) {
    SDL_JoystickClose(j);
    j = nullptr;
  }
  if (!j) {
    if (n >= SDL_NumJoysticks()) return false;
    j = SDL_JoystickOpen(n);
    if (!j) return false;
    SDL_JoystickUpdate();
  }
  set_axis(out.x, j, 0);
  set_axis(out.y, j, 1);
  set_axis(out.z, j, 2);
  out.buttons = 0;
  const int buttons = SDL_JoystickNumButtons(j);
  for (int b = 0; b < 4 && b < buttons; ++b)
    if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
  return true;
}

void close(void* self) {
  auto* s = static_cast<SdlJoysticks*>(self);
  for (SDL_Joystick*& j : s->open)
    if (j) SDL_JoystickClose(j);
  if (s->ready) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  delete s;
}

const JoystickOps kOps = {read, close};

}  // namespace

JoystickDevice sdl_module_joysticks() { return JoystickDevice{new SdlJoysticks, &kOps}; }

}  // namespace velmo

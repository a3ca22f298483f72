// Joysticks 0 to 3 as raw device readings: each axis with the device's range, buttons as
// bits. The input subsystem scales them and decides how often to ask.
#pragma once
#include <cstdint>

namespace velmo {

inline constexpr int kJoystickCount = 4;

struct JoystickAxisRaw {
  int32_t min = 0, max = 0, pos = 0;
};

struct JoystickRaw {
  JoystickAxisRaw x, y, z;
  uint32_t buttons = 0;  // bit 0 is button 1
};

struct JoystickOps {
  // False when joystick n is missing or cannot be read.
  bool (*read)(void* self, int n, JoystickRaw& out);
  void (*close)(void* self);
};

struct JoystickDevice {
  void* self = nullptr;
  const JoystickOps* ops = nullptr;

  bool read(int n, JoystickRaw& out) { return ops && ops->read(self, n, out); }
};

// The desktop's joysticks (SDL); the library is started on the first read.
JoystickDevice open_desktop_joysticks();
void close_joysticks(JoystickDevice& j);

}  // namespace velmo

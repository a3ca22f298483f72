// Joysticks: read at most once per tick, scaled to -1..1 by the device's range, and a
// missing or failing one left alone for 91 ticks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/frame_loop.hpp"
#include "input/input.hpp"

namespace velmo {

// Turns raw axis positions into -1..1 in steps of 0.001 and keeps one state per stick, which later
// reads in a tick reuse. With a range of 0..65535, position 32768 gives 0 and 65535 gives 1; y is
// mirrored, so its position 0 gives 1. A fresh reading goes to the recorder before small moves are
// filtered out, so a recording holds raw positions.
double joystick_axis_value(const JoystickAxisRaw& a, bool is_y) {
  const int64_t min = a.min, max = a.max, r = max - min + 1;
  if (r <= 2) return 0;
  const int64_t pos = std::clamp<int64_t>(a.pos, min, max);
  const double num = is_y ? double(min + max - 2 * pos + 1) : double(2 * pos - min - max - 1);
  return std::nearbyint(num / double(r) * 1000.0) * 0.001;
}

const JoystickState* joystick_read(InputState& in, int n) {
  if (n < 0 || n >= kJoystickCount) return nullptr;
  JoystickState& j = in.joysticks[n];
  if (j.read_this_tick) return &j;
  j.read_this_tick = true;
  if (j.retry >= 0) return &j;
  JoystickRaw raw;
  const bool ok = in.display->platform.joysticks.read(n, raw);
  record_joystick(in, n, ok, raw);
  if (!ok) {
    for (double& a : j.axis) a = 0;
    for (bool& b : j.buttons) b = false;
    for (int64_t& l : j.last_raw) l = JoystickState::kNeverRead;
    j.retry = kJoystickRetryTicks;
    return &j;
  }
  const JoystickAxisRaw* axes[3] = {&raw.x, &raw.y, &raw.z};
  for (int k = 0; k < 3; ++k) {
    const JoystickAxisRaw& a = *axes[k];
    const int64_t r = int64_t(a.max) - a.min + 1;
    if (r <= 2) {
      j.axis[k] = 0;
      continue;
    }
    const int64_t pos = std::clamp<int64_t>(a.pos, a.min, a.max);
    const int64_t last = j.last_raw[k];
    // Measured from the last accepted position, so slow drift still adds up; with 65536 steps a
    // move must exceed 128.
    if (last == JoystickState::kNeverRead || std::llabs(pos - last) > r / 512) {
      j.last_raw[k] = pos;
      j.axis[k] = joystick_axis_value(a, k == 1);
    }
  }
  for (int b = 0; b < 4; ++b) j.buttons[b] = (raw.buttons >> b & 1) != 0;
  return &j;
}

}  // namespace velmo

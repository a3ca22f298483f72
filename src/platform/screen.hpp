// Sizes of the display the engine runs on. The desktop backend reads them from the
// monitor; headless runs use fixed ones so that every run sees the same values.
#pragma once

namespace velmo {

struct ScreenSizes {
  int screen_w = 1024;  // whole screen
  int screen_h = 768;
  int full_w = 1024;    // client area of a maximised window
  int full_h = 738;
};

inline ScreenSizes headless_screen_sizes() { return ScreenSizes{}; }

}  // namespace velmo

#include <algorithm>

#include "platform/window.hpp"

// Its own file, because the backend modules need it and nothing else of the platform layer.
namespace velmo {

std::vector<DisplayMode> standard_display_modes(int screen_w, int screen_h) {
  static constexpr DisplayMode kStandard[] = {
      {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 800},
      {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
      {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
  };
  std::vector<DisplayMode> modes;
  auto add = [&](DisplayMode m) {
    // The same bounds a real mode list is held to.
    if (m.width < 128 || m.height < 128 || m.width > 8192 || m.height > 8192) return;
    if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
  };
  for (DisplayMode m : kStandard)
    if (m.width <= screen_w && m.height <= screen_h) add(m);
  add({screen_w, screen_h});
  std::sort(modes.begin(), modes.end(), [](DisplayMode a, DisplayMode b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  return modes;
}

}  // namespace velmo

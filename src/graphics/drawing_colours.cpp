// Colour numbers of programs (red + 256 green + 65536 blue) and palette indexes.
#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/drawing.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/sprite_file.hpp"
#include "runtime/engine.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// Round to nearest (ties to even); values outside 32 bits (and NaN) give INT32_MIN.
int32_t whole(double v) {
  const double r = std::nearbyint(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}

}  // namespace

Canvas layer_canvas(Engine& e) {
  if (!e.display) return {};
  FrameState& f = e.display->frame;
  // A layer smaller than the board's size yields the empty canvas, so no shape writes past its
  // end.
  if (f.background.size() < size_t(f.board_w) * size_t(f.board_h)) return {};
  return {f.background.data(), f.board_w, f.board_h, &f};
}

uint8_t colour_index(double number) {
  return colour_number_lookup(engine_palette(), uint32_t(whole(number)));
}

double colour_number(int32_t index) {
  if (index < 0 || index > 255) return 0;
  return engine_palette().colour_table[size_t(index)];
}

double colour_shade(double colour, double brightness) {
  int32_t i = colour_index(colour);
  // Below 212 the groups are six indexes long and start at 2: index 17 goes to 14.
  i = (i - 2) / 6 * 6 + 2;
  // The steps are black plus the shades, so a group of six has 7. For index 17 at brightness 0.5,
  // k is 3 and the result is 14 + 6 - 3 = 17.
  const int32_t n = i < 212 ? 7 : 12;
  i = std::min(i, 212);
  int32_t k = whole(brightness * (n - 1));
  // NaN arrives here as INT32_MIN and so gives 0 too.
  if (k < 0) return 0;
  if (k >= n) k = n - 1;
  if (k == 0) return 0;
  return colour_number(i + n - 1 - k);
}

double colour_rgb(double red, double green, double blue) {
  // Clamping follows rounding: 0.5 gives 127.5, then 128, and 1.2 gives 306, then 255.
  const auto part = [](double v) { return std::clamp(whole(v * 255), 0, 255); };
  return part(red) + 256.0 * part(green) + 65536.0 * part(blue);
}

}  // namespace velmo

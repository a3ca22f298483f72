// Painting on the board: pen dots, thick lines, box outlines, filled boxes, flood fills,
// rings, discs, shaded spheres, triangles and text, all into the background layer, and
// the conversions between a program's colour numbers and palette indexes.
//
// Every shape works on a Canvas: a bottom-up 8-bit image with the board's squares to
// mark. Nothing is ever written outside the canvas; the squares a shape touches are
// marked dirty so the next display update recomposes them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

struct Engine;
struct FrameState;

// Widest pen: wider dots, lines and boxes are drawn this wide (a board is narrower).
inline constexpr int32_t kMaxPenWidth = 20000;

struct Canvas {
  uint8_t* pixels = nullptr;  // rows bottom-up, stride = w
  int32_t w = 0, h = 0;
  FrameState* frame = nullptr;  // squares to mark; null marks nothing
};

// The background layer of the engine's display, or an empty canvas without a display.
Canvas layer_canvas(Engine& e);

// ---- colours ----

// Colour number (red + 256 green + 65536 blue, rounded first) -> palette index 2..223.
uint8_t colour_index(double number);
// Palette index -> colour number; 0, 1 and 224..255 give 0.
double colour_number(int32_t index);
// color_shade: the shade of the colour's group at a brightness 0..1 (0 gives 0).
double colour_shade(double colour, double brightness);
// color_rgb: components 0..1.
double colour_rgb(double red, double green, double blue);

// ---- shapes (pixel coordinates, y upward) ----

void pen_dot(Canvas& c, int64_t x, int64_t y, int64_t width, uint8_t colour);
void draw_line(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width, uint8_t colour);
void draw_box(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width, uint8_t colour);
// Far edges exclusive; corners are clamped to the board first.
void draw_fill_box(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour);
// 4-connected fill by spans with a heap stack: any region size, constant call depth.
void draw_flood(Canvas& c, int64_t x, int64_t y, uint8_t colour);
// A ring of thickness `thickness` pixels round (x, y) with `radius` in squares.
void draw_circle(Canvas& c, int64_t x, int64_t y, double radius, double thickness, uint8_t colour);
// A disc whose diameter is round(radius x 64) pixels.
void draw_disc(Canvas& c, int64_t x, int64_t y, double radius, uint8_t colour);
// A disc shaded from the colour down to black away from a light at its upper left.
void draw_sphere(Canvas& c, int64_t x, int64_t y, double radius, uint8_t colour);
void draw_triangle(Canvas& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3,
                   uint8_t colour);

// The shades a sphere of colour index c runs through, brightest first, ending in black.
std::vector<uint8_t> sphere_shades(uint8_t c);

// ---- text ----

struct TextoutRequest {
  std::vector<std::string> lines;  // engine code page
  uint8_t colour = 212;
  int64_t x = 0, y = 0;  // pixels, lower-left of the first line
  double angle = 0;      // radians, counter-clockwise
  int32_t height = 16;   // pixels (0 was turned into 16)
  double width_factor = 1;
  bool bold = false, italic = false, underline = false, strikeout = false, serif = false, courier = false;
};

// Where the lines go: the first line's top-left corner (top-down rows) and the step.
struct TextPlacement {
  int64_t column = 0, row = 0;
  int32_t step = 16;
};
TextPlacement text_placement(const TextoutRequest& r, int32_t board_h);

// textout: the lines through the font cache and the text rasteriser into a mask of the
// board's size, painted into the layer in the colour; the whole board is marked dirty.
// False when the text could not be rasterised (nothing painted or marked).
bool textout(Engine& e, const TextoutRequest& r);

}  // namespace velmo

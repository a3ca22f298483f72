// The board: map 0 of the Map list shown one square per 32 x 32 pixels over the
// background layer, the composition of dirty squares, displaying Backgrounds into the
// layer, taking images back out of it, the map functions and the squares the two
// characters stand on and face.
//
// The layer and the back buffer belong to the frame loop (graphics/frame_loop.hpp);
// without a display (a bare test engine) the layer operations do nothing and images
// taken from the layer are empty.
#pragma once
#include <cstdint>
#include <optional>

#include "graphics/image_types.hpp"
#include "graphics/map_type.hpp"

namespace velmo {

struct Engine;
struct DisplayState;

// Joins the run's display to the program: composition and sprite ticks come from the
// engine's lists, and sprite 0 becomes visible. Called once when the run starts.
void board_attach(Engine& e, DisplayState& d);

// For tearing an engine down before the process ends (tests, tools): the objects built
// over the container lose their mark and the engine's own reference, so that they are
// freed with their last references.
void drop_container_marks(Engine& e);

// Map 0 was stored: it is made unique and the board is rebuilt around it.
void board_map_assigned(Engine& e);

// The picture of board square (x, y): the empty picture outside map 0.
const Picture& board_picture(const Engine& e, int32_t x, int32_t y);

// ---- composition (the frame loop's hooks) ----

// The background layer under every dirty square whose picture is not fully opaque.
void restore_dirty_squares(Engine& e);
// Every dirty square's picture, highest square first; clears the flags.
void draw_dirty_squares(Engine& e);

// ---- the background layer ----

// background_disp: the block (bx, by, bw, bh) of the image at board pixel (x, y), all in
// pixels, clipped to the image and the board.
void display_background(Engine& e, const Background& image, int64_t x, int64_t y, int64_t bx, int64_t by,
                        int64_t bw, int64_t bh);
// screen_snapshot: the screen behind the board, taken with the window hidden for a few
// ticks, becomes the layer. Where the screen cannot be read (headless) the layer stays;
// every square is marked dirty either way.
void screen_snapshot(Engine& e);
inline constexpr int kSnapshotHideTicks = 9;  // for the screen below to be repainted
// The 32 x 32 block of the layer with lower-left pixel (x, y), centred when clipped.
Picture picture_from_layer(const Engine& e, int64_t x, int64_t y);
// The rectangle of the layer with lower-left corner (x, y), clipped to the board.
Background background_from_layer(const Engine& e, int64_t x, int64_t y, int64_t w, int64_t h);

// ---- images from maps and pictures ----

Picture picture_from_map(const Map& m, int64_t x, int64_t y);
Background background_from_map(const Map& m);
Background background_from_picture(const Picture& p);

// ---- maps ----

// map_new: a w x h map of picture 0 (sizes below 1 take the board map's).
Map map_new(const Engine& e, int32_t w, int32_t h);
// map_copy: a copy of `target` with the block (sx, sy, w, h) of `source` pasted at (x, y).
Map map_copy(const Map& target, int64_t x, int64_t y, const Map& source, int64_t sx, int64_t sy, int64_t w,
             int64_t h);

// ---- the characters' squares ----

struct SquarePos {
  int32_t x, y;
};
// The board square under character i (sprite 0 or 1), or none off the board.
std::optional<SquarePos> character_square(const Engine& e, int32_t i);
// The square in front of it, by its direction in sixteen sectors.
std::optional<SquarePos> character_front(const Engine& e, int32_t i);

// Puts a picture into a board square in place (map 0's object) and marks it dirty.
void set_board_picture(Engine& e, SquarePos at, const Picture& p);
// Changes a board square's value in place (not shown, so nothing is marked).
void set_board_value(Engine& e, SquarePos at, uint32_t value);
uint32_t board_value(const Engine& e, SquarePos at);

}  // namespace velmo

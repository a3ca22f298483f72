/*
 * Keeps the board's picture in step with map slot 0 and the background layer, and copies images
 * and map areas between them. board_attach hooks the drawing steps into the frame loop. Changes to
 * a square or the layer only mark squares dirty; in composition restore_dirty_squares puts the
 * background back, then draw_dirty_squares draws the map's pictures over it and clears the marks,
 * so restoring has to come first. The pixel buffers are bottom-up with the board's width as
 * stride, so square (0, 0) is at the bottom left. The other functions clip their areas and give
 * empty objects when nothing remains.
 */
#include "graphics/board.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/frame_loop.hpp"
#include "graphics/sprite_file.hpp"
#include "graphics/sprites.hpp"
#include "runtime/engine.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// Null while there is no display; callers test for that and then do nothing or return an empty
// object.
FrameState* frame_of(const Engine& e) { return e.display ? &e.display->frame : nullptr; }

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- the frame loop's hooks, with the engine as their context ----

void spread_hook(DisplayState&, void* ctx) { sprites_spread(*static_cast<Engine*>(ctx)); }
void restore_hook(DisplayState&, void* ctx) { restore_dirty_squares(*static_cast<Engine*>(ctx)); }
void below_hook(DisplayState&, void* ctx) { draw_queued_sprites(*static_cast<Engine*>(ctx), true); }
void squares_hook(DisplayState&, void* ctx) { draw_dirty_squares(*static_cast<Engine*>(ctx)); }
void above_hook(DisplayState&, void* ctx) { draw_queued_sprites(*static_cast<Engine*>(ctx), false); }
void tick_hook(void* ctx) { sprites_tick(*static_cast<Engine*>(ctx)); }

// The pixels of a 32 x 32 block of a bottom-up image with `stride`, at pixel (x, y).
inline uint8_t* block_at(uint8_t* pixels, size_t stride, int64_t x, int64_t y) {
  // Does no bounds check: the whole block must lie inside the image.
  return pixels + size_t(y) * stride + size_t(x);
}

}  // namespace

// The hooks keep the engine's address, so the engine must stay in place for as long as the frame
// may call them.
void board_attach(Engine& e, DisplayState& d) {
  FrameState& f = d.frame;
  f.compose.spread = {spread_hook, &e};
  f.compose.restore = {restore_hook, &e};
  f.compose.sprites_below = {below_hook, &e};
  f.compose.squares = {squares_hook, &e};
  f.compose.sprites_above = {above_hook, &e};
  set_tick_hook(f, TickSlot::sprites, TickHook{tick_hook, &e});
  sprite_set_visible(e, 0, true);
}

void drop_container_marks(Engine& e) {
  ContainerMedia& m = e.container_media;
  // The marks are cleared while the lists still hold the objects. Resetting m afterwards releases
  // the lists, after which they could no longer be reached from here.
  for (Picture& p : m.pictures) clear_container_mark(p.get_mutable());
  for (Background& b : m.backgrounds) clear_container_mark(b.get_mutable());
  for (Sprite& s : m.sprites) clear_container_mark(s.get_mutable());
  for (Sound& s : m.sounds) clear_container_mark(s.get_mutable());
  for (Music& p : m.music) clear_container_mark(p.get_mutable());
  m = ContainerMedia{};
}

void board_map_assigned(Engine& e) {
  Map* board = e.values.maps.slot(0);
  if (!board) return;
  // Gives the board its own map object, since set_board_picture and set_board_value write to it in
  // place and would otherwise change a map that shares it.
  board->make_unique();
  if (e.display) board_replaced(*e.display, (*board)->width, (*board)->height);
}

// Off the board this is the empty slot's picture, so callers need no null test. The reference
// points into the map or that slot and should not be kept across a change of the map.
const Picture& board_picture(const Engine& e, int32_t x, int32_t y) {
  const MapSquare* s = map_square(e.values.maps.element(0), x, y);
  return s ? s->picture : PictureList::empty_slot();
}

// ---- composition ----

void restore_dirty_squares(Engine& e) {
  FrameState* f = frame_of(e);
  if (!f) return;
  const int n = f->board_sq_w * f->board_sq_h;
  const size_t stride = size_t(f->board_w);
  for (int i = 0; i < n; ++i) {
    if (!f->dirty_squares[size_t(i)]) continue;
    const int x = i % f->board_sq_w, y = i / f->board_sq_w;
    // An opaque picture will cover the whole square, so copying the background first would be
    // wasted. An image not yet classified still gets its background.
    if (picture_class(board_picture(e, x, y)) == kImageOpaque) continue;
    uint8_t* to = block_at(f->back_buffer.data(), stride, x * kSquarePixels, y * kSquarePixels);
    const uint8_t* from = block_at(f->background.data(), stride, x * kSquarePixels, y * kSquarePixels);
    // Copied row by row, as neighbouring rows of a square lie a full board width apart.
    for (int r = 0; r < kSquarePixels; ++r) std::memcpy(to + size_t(r) * stride, from + size_t(r) * stride, kSquarePixels);
  }
}

void draw_dirty_squares(Engine& e) {
  FrameState* f = frame_of(e);
  if (!f) return;
  const size_t stride = size_t(f->board_w);
  for (int i = f->board_sq_w * f->board_sq_h - 1; i >= 0; --i) {
    if (!f->dirty_squares[size_t(i)]) continue;
    // Cleared once the square is taken up; a restore step run after this would skip the square.
    f->dirty_squares[size_t(i)] = 0;
    const int x = i % f->board_sq_w, y = i / f->board_sq_w;
    const Picture& p = board_picture(e, x, y);
    PictureObject* o = p.get_mutable();
    decode_image(o);
    uint8_t* to = block_at(f->back_buffer.data(), stride, x * kSquarePixels, y * kSquarePixels);
    // The first draw also finds the image's class and stores it in the picture object, so later
    // draws of the same object, on whatever square, go straight to draw_image_block.
    if (o->state == kImageUnclassified) {
      o->state = draw_and_classify(to, stride, o->pixels, kPictureSide, kPictureSide, kPictureSide);
    } else {
      draw_image_block(to, stride, o->pixels, kPictureSide, kPictureSide, kPictureSide, o->state);
    }
    extend_dirty_square(*f, x, y);
  }
}

// ---- the background layer ----

void display_background(Engine& e, const Background& image, int64_t x, int64_t y, int64_t bx, int64_t by,
                        int64_t bw, int64_t bh) {
  FrameState* f = frame_of(e);
  if (!f) return;
  const int64_t W = image->width, H = image->height;
  // A block start outside the image is moved to its edge without moving the target: bx -10 with bw
  // 50 still shows 50 columns, from column 0, at x.
  bx = clamp64(bx, 0, W);
  by = clamp64(by, 0, H);
  if (bx + bw > W) bw = W - bx;
  if (by + bh > H) bh = H - by;
  if (bw <= 0 || bh <= 0) return;
  int64_t left = x, bottom = y, right = x + bw, top = y + bh;
  int64_t sx = bx, sy = by;
  // What hangs over the left edge is skipped in the source as well: x -40 with bx 0 gives sx 40
  // and left 0. sx has to be changed before left is reset.
  if (left < 0) sx -= left, left = 0;
  if (bottom < 0) sy -= bottom, bottom = 0;
  right = std::min<int64_t>(right, f->board_w);
  top = std::min<int64_t>(top, f->board_h);
  if (left < right && bottom < top) {
    const uint8_t* px = background_pixels(image);
    const int32_t cls = background_class(image);
    const size_t stride = size_t(f->board_w);
    draw_image_block(block_at(f->background.data(), stride, left, bottom), stride, px + size_t(sy) * size_t(W) + size_t(sx),
                     size_t(W), int32_t(right - left), int32_t(top - bottom), cls);
  }
  // The right and top ends are exclusive, so one more column or row may be marked.
  mark_squares_dirty(*f, int(clamp64(left / kSquarePixels, -1, f->board_sq_w)),
                     int(clamp64(bottom / kSquarePixels, -1, f->board_sq_h)),
                     int(clamp64(right / kSquarePixels, -1, f->board_sq_w)),
                     int(clamp64(top / kSquarePixels, -1, f->board_sq_h)));
}

// Replaces the background layer with what the screen shows behind the window, at the board's size
// in unscaled pixels. The window is hidden for the capture and shown again afterwards only if it
// was visible before.
void screen_snapshot(Engine& e) {
  DisplayState* d = e.display;
  if (!d) return;
  FrameState& f = d->frame;
  const ScreenState& s = d->screen;
  MainWindow& w = d->platform.window;
  // A board-sized rectangle centred on the board as shown, taken while the window still
  // has its place.
  int x = s.offset_x + int(std::nearbyint((s.zoom - 1) * f.board_w * 0.5));
  int y = s.offset_y + int(std::nearbyint((s.zoom - 1) * f.board_h * 0.5));
  const bool placed = w.client_to_screen(x, y);
  const bool shown = f.window_shown && w.info().visible;
  if (shown) {
    w.show_window(false);
    // Gives the desktop time to repaint the area the window covered before it is captured.
    wait_ticks(*d, kSnapshotHideTicks);
  }
  std::vector<uint8_t> rgb;
  const size_t bytes = size_t(f.board_w) * size_t(f.board_h) * 3;
  // Both buffers must have exactly the board's size, or the loops would run past their ends. If
  // any test fails, the layer keeps its old pixels.
  if (placed && w.capture_screen(x, y, f.board_w, f.board_h, rgb) && rgb.size() == bytes &&
      f.background.size() * 3 == bytes) {
    const PaletteState& palette = engine_palette();
    for (int t = 0; t < f.board_h; ++t) {
      const uint8_t* from = rgb.data() + size_t(t) * size_t(f.board_w) * 3;
      // The captured rows come top first and the layer is bottom-up, so row 0 goes to row board_h
      // - 1. Each RGB triple becomes one palette index.
      uint8_t* to = f.background.data() + size_t(f.board_h - 1 - t) * size_t(f.board_w);
      for (int i = 0; i < f.board_w; ++i, from += 3) to[i] = colour_lookup(palette, from[0], from[1], from[2]);
    }
  }
  mark_all_dirty(f);
  if (shown) w.show_window(true);
}

// Cuts a picture-sized block out of the background layer. Where the block hangs over the board's
// edge, the part that remains is centred in the picture.
Picture picture_from_layer(const Engine& e, int64_t x, int64_t y) {
  const FrameState* f = frame_of(e);
  if (!f) return Picture();
  int64_t w = kPictureSide, h = kPictureSide;
  // With a side of 32, x -8 leaves w 24 from column 0, and cx below becomes (32 - 24) / 2 = 4, a
  // margin of 4 on either side.
  if (x < 0) w = kPictureSide + x, x = 0;
  if (y < 0) h = kPictureSide + y, y = 0;
  // A block wholly past the right edge ends up at board_w with width 0 and so gives an empty
  // picture.
  x = std::min<int64_t>(x, f->board_w);
  w = std::max<int64_t>(w, 0);
  if (x + w > f->board_w) w = f->board_w - x;
  y = std::min<int64_t>(y, f->board_h);
  h = std::max<int64_t>(h, 0);
  if (y + h > f->board_h) h = f->board_h - y;
  if (w <= 0 || h <= 0) return Picture();
  Picture p = new_picture();  // all pixels 0: the margins of a clipped block
  uint8_t* out = picture_for_writing(p);
  const int64_t cx = (kPictureSide - w) / 2, cy = (kPictureSide - h) / 2;
  for (int64_t r = 0; r < h; ++r)
    std::memcpy(out + size_t(cy + r) * kPictureSide + size_t(cx),
                f->background.data() + size_t(y + r) * size_t(f->board_w) + size_t(x), size_t(w));
  return p;
}

// Unlike picture_from_layer this adds no margins: the result is only as large as the part that
// lies on the board.
Background background_from_layer(const Engine& e, int64_t x, int64_t y, int64_t w, int64_t h) {
  const FrameState* f = frame_of(e);
  if (!f) return Background();
  auto clip = [](int64_t& at, int64_t& len, int64_t size) {
    // Start -10 with length 100 becomes start 0 with length 90; the length must be changed before
    // the start is reset.
    if (at < 0) len += at, at = 0;
    at = std::min(at, size);
    len = std::max<int64_t>(len, 0);
    // Limiting the length to the size first keeps at + len from overflowing for huge lengths.
    len = std::min(len, size);
    if (at + len > size) len = size - at;
  };
  clip(x, w, f->board_w);
  clip(y, h, f->board_h);
  if (w <= 0 || h <= 0) return Background();
  Background b = new_background(int32_t(w), int32_t(h));
  // The copy below relies on exactly w * h pixels, so an object of another size is not written to.
  if (b.is_empty_object() || b->width != w || b->height != h) return Background();
  uint8_t* out = b.get_mutable()->pixels;
  for (int64_t r = 0; r < h; ++r)
    std::memcpy(out + size_t(r) * size_t(w), f->background.data() + size_t(y + r) * size_t(f->board_w) + size_t(x),
                size_t(w));
  return b;
}

// ---- images from maps and pictures ----

Picture picture_from_map(const Map& m, int64_t x, int64_t y) {
  // Off the map this gives an empty picture, where board_picture returns the empty slot's.
  const MapSquare* s = map_square(m, x, y);
  return s ? s->picture : Picture();
}

Background background_from_map(const Map& m) {
  // Widened to 64 bits before multiplying, so a large map cannot overflow the sides or the product
  // tested below.
  const int64_t w = int64_t(m->width) * kSquarePixels, h = int64_t(m->height) * kSquarePixels;
  if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) return Background();
  Background b = new_background(int32_t(w), int32_t(h));
  uint8_t* out = b.get_mutable()->pixels;
  for (int32_t row = 0; row < m->height; ++row)
    for (int32_t col = 0; col < m->width; ++col) {
      // Map rows and image rows both run from the bottom, so nothing is flipped. With a side of
      // 32, the square at row 1, column 2 starts at pixel row 32, column 64.
      const uint8_t* px = picture_pixels(m->squares[size_t(row) * size_t(m->width) + size_t(col)].picture);
      for (int r = 0; r < kPictureSide; ++r)
        std::memcpy(out + (size_t(row) * kPictureSide + size_t(r)) * size_t(w) + size_t(col) * kPictureSide,
                    px + size_t(r) * kPictureSide, kPictureSide);
    }
  return b;
}

Background background_from_picture(const Picture& p) {
  Background b = new_background(kPictureSide, kPictureSide);
  // The image is exactly as wide as a picture, so one copy does for all rows.
  std::memcpy(b.get_mutable()->pixels, picture_pixels(p), kPictureBytes);
  return b;
}

// ---- maps ----

Map map_new(const Engine& e, int32_t w, int32_t h) {
  const Map& board = e.values.maps.element(0);
  // Each side falls back on its own: width 0 and height 5 give the board's width and 5 rows.
  if (w < 1) w = board->width;
  if (h < 1) h = board->height;
  return new_map(w, h, e.values.pictures.element(0));
}

Map map_copy(const Map& target, int64_t x, int64_t y, const Map& source, int64_t sx, int64_t sy, int64_t w,
             int64_t h) {
  // The target itself is not changed; out is a second handle until make_unique below separates it.
  // With no overlap the result equals the target.
  Map out = target;
  const int64_t tw = target->width, th = target->height;
  const int64_t sw = source->width, sh = source->height;
  if (x >= tw || y >= th) return out;
  // A negative target start moves the source along: x -2, sx 0, w 5 become x 0, sx 2, w 3.
  if (x < 0) sx -= x, w += x, x = 0;
  w = std::min(w, tw - x);
  if (y < 0) sy -= y, h += y, y = 0;
  h = std::min(h, th - y);
  if (sx >= sw || sy >= sh) return out;
  // The reverse for a negative source start: sx -2 moves x two to the right and takes two off w.
  if (sx < 0) x -= sx, w += sx, sx = 0;
  w = std::min(w, sw - sx);
  if (sy < 0) y -= sy, h += sy, sy = 0;
  h = std::min(h, sh - sy);
  // Checked again because the source step can push the block off the target: with tw 10, x 8, w 2
  // and sx -3 give x 11 and w -1.
  if (x < 0 || y < 0 || x >= tw || y >= th || w <= 0 || h <= 0) return out;
  w = std::min(w, tw - x);
  h = std::min(h, th - y);
  // The source may be the target itself: take its squares before writing.
  const Map keep = source;
  MapObject* o = out.make_unique();
  for (int64_t r = 0; r < h; ++r)
    for (int64_t c = 0; c < w; ++c) o->squares[(y + r) * tw + x + c] = keep->squares[(sy + r) * sw + sx + c];
  return out;
}

// ---- the characters' squares ----

namespace {

// The square of a logical position (rounded) moved by (dx, dy), if it lies on the board.
std::optional<SquarePos> on_board(const Engine& e, double fx, double fy, int dx, int dy) {
  auto whole = [](double v) -> int64_t {
    const double r = std::nearbyint(v);
    // NaN and values beyond 32 bits become INT32_MIN. Added in 64 bits, a step of 1 leaves that
    // negative, so such a position counts as off the board.
    return r >= -2147483648.0 && r <= 2147483647.0 ? int64_t(r) : INT32_MIN;
  };
  const Map& m = e.values.maps.element(0);
  const int64_t x = whole(fx) + dx, y = whole(fy) + dy;
  if (x < 0 || y < 0 || x >= m->width || y >= m->height) return std::nullopt;
  return SquarePos{int32_t(x), int32_t(y)};
}

}  // namespace

// Goes by the sprite's target position, not by where it may be on the way there.
std::optional<SquarePos> character_square(const Engine& e, int32_t i) {
  const SpriteRecord& r = e.values.sprites.element(i);
  return on_board(e, r.target_x, r.target_y, 0, 0);
}

std::optional<SquarePos> character_front(const Engine& e, int32_t i) {
  const SpriteRecord& r = e.values.sprites.element(i);
  const int64_t d = r.sprite->directions;
  // Scales the direction to sixteenths of a turn, whatever number of directions the sprite has:
  // with 8, direction 1 gives 2, a diagonal; with 4 it gives 4, straight up. A count below 1 is
  // treated as 1.
  const int64_t s = (int64_t(r.direction) * 16) / (d < 1 ? 1 : d);
  int dx = 0, dy = 0;
  // Only 0, 4, 8 and 12 lie along an axis, and everything between them is a diagonal. Positive dy
  // is up, as row 0 is the bottom row.
  if (s == 0) dx = 1;
  else if (s <= 3) dx = 1, dy = 1;
  else if (s == 4) dy = 1;
  else if (s <= 7) dx = -1, dy = 1;
  else if (s == 8) dx = -1;
  else if (s <= 11) dx = -1, dy = -1;
  else if (s == 12) dy = -1;
  else dx = 1, dy = -1;
  return on_board(e, r.target_x, r.target_y, dx, dy);
}

void set_board_picture(Engine& e, SquarePos at, const Picture& p) {
  Map* board = e.values.maps.slot(0);
  if (!board) return;
  MapObject* o = board->get_mutable();
  // A position off the board is ignored. The empty object is tested too, as it must not be written
  // to.
  if (board->is_empty_object() || at.x < 0 || at.y < 0 || at.x >= o->width || at.y >= o->height) return;
  o->squares[size_t(at.y) * size_t(o->width) + size_t(at.x)].picture = p;
  // The new picture appears only when the next composition takes up this mark; without a display
  // the map alone changes.
  if (FrameState* f = frame_of(e)) mark_square_dirty(*f, at.x, at.y);
}

// Marks nothing dirty, since the drawing code here reads a square's picture and not its value.
void set_board_value(Engine& e, SquarePos at, uint32_t value) {
  Map* board = e.values.maps.slot(0);
  if (!board) return;
  MapObject* o = board->get_mutable();
  if (board->is_empty_object() || at.x < 0 || at.y < 0 || at.x >= o->width || at.y >= o->height) return;
  o->squares[size_t(at.y) * size_t(o->width) + size_t(at.x)].value = value;
}

// Off the board gives 0, which a caller cannot tell from a square whose value is 0.
uint32_t board_value(const Engine& e, SquarePos at) {
  const MapSquare* s = map_square(e.values.maps.element(0), at.x, at.y);
  return s ? s->value : 0;
}

}  // namespace velmo

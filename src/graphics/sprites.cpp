/*
 * Moves, animates and draws the sprite records, which the engine's visible, moving, animation and
 * draw lists refer to by index. The setters change a record's state, mark board squares as dirty
 * where the picture changes and keep the lists in step. sprites_tick then advances moves and
 * phases, sprites_spread queues visible sprites over dirty squares, and draw_queued_sprites paints
 * them into the back buffer, first with below set and then without. An index has to leave the
 * lists before its record goes, which sprites_pop sees to.
 */
#include "graphics/sprites.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int32_t kClipLimit = 32000000;

FrameState* frame_of(const Engine& e) { return e.display ? &e.display->frame : nullptr; }

void remove_all(std::vector<int32_t>& list, int32_t i) { std::erase(list, i); }
bool contains(const std::vector<int32_t>& list, int32_t i) {
  return std::find(list.begin(), list.end(), i) != list.end();
}

// The engine's integer rule for counts: NaN and values beyond the range are clamped.
int32_t count_of(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= 0)) return 0;
  return r >= 2147483647.0 ? INT32_MAX : int32_t(r);
}

// Direction index of an angle: round(a / (2 pi / d)) reduced into 0 .. d - 1.
int32_t direction_of(double angle, int32_t d) {
  if (d < 1) d = 1;
  const double r = std::nearbyint(angle / (kTwoPi / d));
  const int64_t k = r >= -2147483648.0 && r <= 2147483647.0 ? int64_t(r) : INT32_MIN;
  // The remainder takes the sign of k: with d = 8, an angle of -pi / 2 gives k = -2, and adding 8
  // makes it direction 6.
  int64_t m = k % d;
  if (m < 0) m += d;
  return int32_t(m);
}

int32_t phases(const SpriteRecord& r) { return r.sprite->phases; }
int32_t stills(const SpriteRecord& r) { return still_phases(*r.sprite); }
bool requested_valid(const SpriteRecord& r) { return r.requested >= 0 && r.requested < phases(r); }

// The image the record shows now (phase and direction kept inside the sprite).
const Background& current_image(const SpriteRecord& r) {
  const SpriteObject& s = *r.sprite;
  const int32_t f = std::clamp(r.phase, 0, s.phases - 1), k = std::clamp(r.direction, 0, s.directions - 1);
  return sprite_image(s, f, k);
}
const Background& first_image(const SpriteRecord& r) { return r.sprite->images[0]; }

void update_pixels(SpriteRecord& r) {
  r.x_pixel = square_to_pixels(r.current_x);
  r.y_pixel = square_to_pixels(r.current_y);
}

// ---- the animation list ----

// An entry appended while the animating flag is off (on arrival) is picked up by the next
// animation pass; a sprite is never listed twice, and removal takes every entry.
void animation_add(Engine& e, int32_t i) {
  SpriteRecord& r = e.values.sprites[i];
  if (r.animating || stills(r) < 2) return;
  r.animating = true;
  if (!contains(e.sprite_world.animation, i)) e.sprite_world.animation.push_back(i);
  if (r.countdown <= 0) r.countdown = ticks_per_phase(*r.sprite);
}

void animation_remove(Engine& e, int32_t i) {
  e.values.sprites[i].animating = false;
  remove_all(e.sprite_world.animation, i);
}

void stop_moving(Engine& e, int32_t i) {
  SpriteRecord& r = e.values.sprites[i];
  r.moving = false;
  remove_all(e.sprite_world.moving, i);
}

// Takes a record out of every list (it is about to disappear from the Sprite list).
void forget(Engine& e, int32_t i) {
  SpriteRecord& r = e.values.sprites[i];
  if (r.visible) sprite_mark_area_dirty(e, i);
  SpriteWorld& w = e.sprite_world;
  remove_all(w.visible, i);
  remove_all(w.moving, i);
  remove_all(w.animation, i);
  std::erase_if(w.draw, [i](const DrawEntry& d) { return d.index == i; });
}

// ---- drawing ----

struct PixelRect {
  int64_t left, bottom, right, top;  // right and top exclusive
  bool empty() const { return left >= right || bottom >= top; }
};

// Crossed clip edges are swapped here at use and stay stored as they were set. A clip area beside
// the board gives an empty rectangle, which draw_sprite tests before it computes addresses.
PixelRect sprite_clip(const Engine& e, const FrameState& f) {
  const SpriteWorld& w = e.sprite_world;
  int64_t l = w.clip_left, r = w.clip_right, b = w.clip_bottom, t = w.clip_top;
  if (l > r) std::swap(l, r);
  if (b > t) std::swap(b, t);
  return PixelRect{std::max<int64_t>(l, 0), std::max<int64_t>(b, 0), std::min<int64_t>(r, f.board_w),
                   std::min<int64_t>(t, f.board_h)};
}

// x1 is exclusive and y counts from the bottom. Nothing is checked here, so the range must already
// be cut to the board.
void fill_row(FrameState& f, int64_t x0, int64_t x1, int64_t y, uint8_t v) {
  uint8_t* row = f.back_buffer.data() + size_t(y) * size_t(f.board_w);
  for (int64_t x = x0; x < x1; ++x) row[x] = v;
}

// The status frame over the visible part of a sprite: white base and sides, and a bar
// along the top that is filled by the status value.
void draw_status(FrameState& f, const SpriteRecord& r, const PixelRect& v) {
  const int64_t vw = v.right - v.left, vh = v.top - v.bottom;
  if (!r.status_shown || vw < 3 || vh < 5) return;
  constexpr uint8_t kWhite = 212, kBlack = 223, kGreen = 80, kYellow = 56, kRed = 2;
  const double s = r.status;
  // The bar is scaled to the visible width, not the image width: status 0.3 over 40 visible pixels
  // fills 12 in yellow and leaves 28 black.
  const int64_t a = s <= 0 ? 0 : s >= 1 ? vw : std::clamp<int64_t>(int64_t(std::nearbyint(s * double(vw))), 0, vw);
  const uint8_t colour = s >= 0.5 ? kGreen : s >= 0.25 ? kYellow : kRed;
  fill_row(f, v.left, v.right, v.bottom, kWhite);
  for (int64_t y = v.bottom + 1; y < v.top - 3; ++y) {
    uint8_t* row = f.back_buffer.data() + size_t(y) * size_t(f.board_w);
    row[v.left] = kWhite;
    row[v.right - 1] = kWhite;
  }
  for (int64_t y = v.top - 3; y < v.top; ++y) {
    fill_row(f, v.left, v.left + a, y, colour);
    fill_row(f, v.left + a, v.right, y, kBlack);
  }
}

// Iterative depth-first spreading: a square, then each visible sprite over it that is not
// queued yet, whose squares become dirty and spread in turn.
struct SpreadFrame {
  int square;
  int next_visible;  // index into the visible list, counting down
};

// Half-open on both axes, so touching edges do not count: a sprite 32 wide at x 32 overlaps column
// 1 but not column 2. The size is that of image 0, whichever phase shows.
bool overlaps_square(const SpriteRecord& r, int sx, int sy) {
  const Background& img = first_image(r);
  const int64_t left = r.x_pixel, bottom = r.y_pixel;
  const int64_t right = left + img->width, top = bottom + img->height;
  const int64_t ql = int64_t(sx) * kSquarePixels, qb = int64_t(sy) * kSquarePixels;
  return left < ql + kSquarePixels && right > ql && bottom < qb + kSquarePixels && top > qb;
}

}  // namespace

int32_t square_to_pixels(double squares) {
  const double r = std::nearbyint(squares * 32.0);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return int32_t(r);
}

// The area is that of the image shown at this moment, so sprites_tick calls this before it changes
// position or phase. Hidden sprites mark nothing, hence the order of the steps in
// sprite_set_visible.
void sprite_mark_area_dirty(Engine& e, int32_t i) {
  FrameState* f = frame_of(e);
  const SpriteRecord* r = e.values.sprites.slot(i);
  if (!f || !r || !r->visible) return;
  const Background& img = current_image(*r);
  const int64_t x0 = int64_t(r->x_pixel) / kSquarePixels, y0 = int64_t(r->y_pixel) / kSquarePixels;
  const int64_t x1 = (int64_t(r->x_pixel) + img->width) / kSquarePixels;
  const int64_t y1 = (int64_t(r->y_pixel) + img->height) / kSquarePixels;
  auto c = [](int64_t v, int n) { return int(std::clamp<int64_t>(v, -1, n)); };
  mark_squares_dirty(*f, c(x0, f->board_sq_w), c(y0, f->board_sq_h), c(x1, f->board_sq_w), c(y1, f->board_sq_h));
}

void sprite_queue(Engine& e, int32_t i) {
  SpriteRecord* r = e.values.sprites.slot(i);
  if (!r || r->queued) return;
  r->queued = true;
  std::vector<DrawEntry>& draw = e.sprite_world.draw;
  const int32_t level = r->sprite->level;
  const double y = r->current_y;
  size_t at = 0;
  // Searches from the back for the last entry that must precede this one. Among entries of one
  // level with y 2 and 5, a sprite at y 3 goes between them; as drawing starts at the back, y 5 is
  // painted first and y 2 last, in front.
  for (size_t k = draw.size(); k-- > 0;) {
    if (draw[k].level > level || (draw[k].level == level && draw[k].y <= y)) {
      at = k + 1;
      break;
    }
  }
  draw.insert(draw.begin() + ptrdiff_t(at), DrawEntry{level, y, i});
}

void sprite_set_position(Engine& e, int32_t i, double x, double y) {
  SpriteRecord* rp = e.values.sprites.slot(i);
  if (!rp) return;
  SpriteRecord& r = *rp;
  r.target_x = x;
  r.target_y = y;
  const int32_t px = square_to_pixels(x), py = square_to_pixels(y);
  if (!r.visible) {
    r.current_x = x;
    r.current_y = y;
    r.x_pixel = px;
    r.y_pixel = py;
    return;
  }
  // The target falls on the pixel already shown, so there is nothing to walk: a move in progress
  // ends here, and the exact fractions are still stored.
  if (px == r.x_pixel && py == r.y_pixel) {
    sprite_mark_area_dirty(e, i);
    r.current_x = x;
    r.current_y = y;
    if (r.moving) {
      r.steps_left = -1;
      stop_moving(e, i);
    }
    if (stills(r) == 1) r.phase = 0;
    sprite_queue(e, i);
    animation_add(e, i);
    return;
  }
  animation_remove(e, i);
  const double dx = x - r.current_x, dy = y - r.current_y;
  const int32_t d = r.sprite->directions;
  r.direction = direction_of(std::atan2(dy, dx), d);
  r.angle = r.direction * (kTwoPi / d);
  // A sprite already under way keeps its list entry and its running countdown; a new move takes
  // its first step on the next tick.
  if (!r.moving) {
    r.moving = true;
    r.countdown = 1;
    e.sprite_world.moving.push_back(i);
  }
  const int32_t s = stills(r), p = phases(r);
  if (r.phase < s && s < p) r.phase = s - 1;  // the next step shows the first walking phase
  const double steps = r.sprite->steps_per_square;
  // At 8 steps per square, an offset of 3 and 4 squares is 5 squares long: n is 40 and each step
  // adds 0.075 and 0.1.
  int32_t n = count_of(steps * std::sqrt(dx * dx + dy * dy));
  r.steps_left = n;
  if (n == 0) {
    if (steps == 0) {  // moves are instant
      sprite_mark_area_dirty(e, i);
      r.current_x = x;
      r.current_y = y;
      r.steps_left = -1;
      r.x_pixel = px;
      r.y_pixel = py;
      stop_moving(e, i);
      sprite_queue(e, i);
      animation_add(e, i);
      return;
    }
    // Avoids dividing by zero when the distance rounds to no step. steps_left stays 0, so the next
    // due pass is already the arrival.
    n = 1;
  }
  r.step_x = dx / n;
  r.step_y = dy / n;
}

void sprite_set_direction(Engine& e, int32_t i, double angle) {
  SpriteRecord* r = e.values.sprites.slot(i);
  if (!r) return;
  const int32_t d = r->sprite->directions;
  const int32_t k = direction_of(angle, d);
  if (k == r->direction) return;
  r->direction = k;
  r->angle = k * (kTwoPi / d);
  sprite_mark_area_dirty(e, i);
}

void sprite_set_visible(Engine& e, int32_t i, bool on) {
  SpriteRecord* r = e.values.sprites.slot(i);
  if (!r || r->visible == on) return;
  if (on) {
    r->visible = true;
    e.sprite_world.visible.push_back(i);
    animation_add(e, i);
    sprite_mark_area_dirty(e, i);
    return;
  }
  // Marking needs the visible flag still on and the old position, so it comes before the move is
  // cut short to its target.
  sprite_mark_area_dirty(e, i);
  r->visible = false;
  remove_all(e.sprite_world.visible, i);
  animation_remove(e, i);
  if (r->moving) {
    r->current_x = r->target_x;
    r->current_y = r->target_y;
    r->steps_left = -1;
    update_pixels(*r);
    stop_moving(e, i);
  }
  const int32_t s = stills(*r);
  // A walking phase is folded into the still ones: with s = 2, phase 5 becomes 1.
  if (r->phase >= s) r->phase %= s;
}

void sprite_assign(Engine& e, int32_t i, const Sprite& next) {
  SpriteRecord* r = e.values.sprites.slot(i);
  if (!r || r->sprite.same_object(next)) return;
  const int32_t old_s = stills(*r);
  const int32_t new_s = still_phases(*next), new_p = next->phases;
  if (r->visible) {
    if (old_s > 1 && new_s == 1) animation_remove(e, i);
    sprite_mark_area_dirty(e, i);
  }
  // A walking phase keeps its distance from the first walking one: phase 4 with 2 still phases
  // becomes 5 with 3. Past the new last phase it restarts at the first walking one; if the new
  // sprite has none, the check after the assignment gives 0.
  if (r->phase >= old_s) {
    r->phase += new_s - old_s;
    if (r->phase >= new_p) r->phase = new_s;
  } else if (r->phase >= new_s) {
    r->phase = 0;
  }
  r->sprite = next;
  if (r->phase >= new_p || r->phase < 0) r->phase = 0;
  // Converts the stored angle to the new direction count: direction 1 of 4, at pi / 2, becomes
  // direction 2 of 8.
  sprite_set_direction(e, i, r->angle);
  if (r->visible) {
    sprite_mark_area_dirty(e, i);  // the new images may cover more
    animation_add(e, i);
  }
}

// The number is stored unchecked and has no effect while it lies outside the sprite's phases. A
// valid one waits for the next step, arrival or animation change, or is taken up by draw_sprite
// when the sprite is at rest.
void sprite_request_phase(Engine& e, int32_t i, int32_t phase) {
  SpriteRecord* r = e.values.sprites.slot(i);
  if (!r) return;
  r->requested = phase;
  sprite_mark_area_dirty(e, i);
}

void sprite_set_status(Engine& e, int32_t i, double status) {
  SpriteRecord* r = e.values.sprites.slot(i);
  if (!r || status == r->status) return;
  r->status = status;
  r->status_shown = status > -1;
  sprite_mark_area_dirty(e, i);
}

// Foretells the change sprites_tick will make, so the two must be kept in agreement. With s = 2
// and p = 6 a walking sprite goes 2, 3, 4, 5, 2; one arriving from phase 4 gets (4 - 2 + 1) % 2 =
// 1.
int32_t sprite_next_phase(const Engine& e, int32_t i) {
  const SpriteRecord& r = e.values.sprites.element(i);
  const int32_t s = stills(r), p = phases(r);
  if (requested_valid(r)) return r.requested;
  if (!r.moving) return s > 1 ? (r.phase + 1) % s : r.phase;
  // sprites_tick lowers steps_left before testing it, so 0 here means that the next change is the
  // arrival.
  if (r.steps_left <= 0) return (r.phase < s ? r.phase + 1 : r.phase - s + 1) % s;
  if (r.phase + 1 < p) return r.phase + 1;
  return s >= p ? 0 : s;
}

void wait_for_sprite(Engine& e, int32_t i) {
  while (e.display && !any_stop(e.exec.stop)) {
    // The record is looked up again after each wait, and the wait ends if it is gone. steps_left
    // reaches 0 with the last step, so this returns before the arrival pass has set the exact
    // target.
    const SpriteRecord* r = e.values.sprites.slot(i);
    if (!r || r->steps_left <= 0) return;
    wait_ticks(*e.display, 1);
  }
}

// ---- ticks ----

void sprites_tick(Engine& e) {
  SpriteWorld& w = e.sprite_world;
  // Runs backwards because stop_moving erases from the list being walked; the entries that shift
  // down have been handled by then. The size test covers the removal of more than one entry.
  for (size_t k = w.moving.size(); k-- > 0;) {
    if (k >= w.moving.size()) continue;
    const int32_t i = w.moving[k];
    SpriteRecord* rp = e.values.sprites.slot(i);
    if (!rp) continue;
    SpriteRecord& r = *rp;
    // Acts when the countdown is 1 or less, so a value of 3 lets two passes go by and acts on the
    // third.
    if (r.countdown-- > 1) continue;
    sprite_mark_area_dirty(e, i);
    r.steps_left -= 1;
    const int32_t s = stills(r), p = phases(r);
    // A move of n steps takes n passes and one more: after the last step the arrival replaces the
    // summed position by the exact target, which drops the rounding errors.
    if (r.steps_left < 0) {  // arrival
      r.current_x = r.target_x;
      r.current_y = r.target_y;
      update_pixels(r);
      if (requested_valid(r)) {
        r.phase = r.requested;
        r.requested = -1;
      } else {
        if (r.phase >= s) r.phase -= s;
        r.phase = (r.phase + 1) % s;
      }
      // Listed with the flag off: the next animation pass starts its countdown.
      if (s > 1 && !contains(w.animation, i)) w.animation.push_back(i);
      stop_moving(e, i);
    } else {  // one step
      r.current_x += r.step_x;
      r.current_y += r.step_y;
      update_pixels(r);
      r.countdown = ticks_per_phase(*r.sprite);
      if (requested_valid(r)) {
        r.phase = r.requested;
        r.requested = -1;
      } else if (++r.phase >= p) {
        r.phase = s == p ? 0 : s;
      }
    }
    sprite_queue(e, i);
  }
  for (size_t k = w.animation.size(); k-- > 0;) {
    if (k >= w.animation.size()) continue;
    const int32_t i = w.animation[k];
    SpriteRecord* rp = e.values.sprites.slot(i);
    if (!rp) continue;
    SpriteRecord& r = *rp;
    // Entries listed by an arrival earlier in this same tick come here first, so the new still
    // phase is shown for a full period.
    if (!r.animating) {
      r.animating = true;
      r.countdown = ticks_per_phase(*r.sprite);
      continue;
    }
    if (r.countdown-- > 1) continue;
    sprite_mark_area_dirty(e, i);
    if (requested_valid(r)) {
      r.phase = r.requested;
      r.requested = -1;
    } else {
      r.phase = (r.phase + 1) % stills(r);
    }
    r.countdown = ticks_per_phase(*r.sprite);
  }
}

// ---- the display update ----

void sprites_spread(Engine& e) {
  FrameState* f = frame_of(e);
  if (!f) return;
  const std::vector<int32_t>& visible = e.sprite_world.visible;
  const int w = f->board_sq_w, h = f->board_sq_h;
  // An explicit stack, so a long chain of overlapping sprites cannot exhaust the call stack. The
  // spreading ends because a queued sprite is skipped from then on, and it adds squares only when
  // they first become dirty.
  std::vector<SpreadFrame> stack;
  std::vector<int> fresh;
  for (int q = w * h - 1; q >= 0; --q) {
    if (!f->dirty_squares[size_t(q)]) continue;
    extend_dirty_square(*f, q % w, q / w);
    stack.push_back({q, int(visible.size()) - 1});
    while (!stack.empty()) {
      SpreadFrame& top = stack.back();
      if (top.next_visible < 0) {
        stack.pop_back();
        continue;
      }
      const int32_t i = visible[size_t(top.next_visible--)];
      SpriteRecord* r = e.values.sprites.slot(i);
      if (!r || r->queued || !overlaps_square(*r, top.square % w, top.square / w)) continue;
      sprite_queue(e, i);
      const Background& img = first_image(*r);
      const int64_t x0 = std::max<int64_t>(r->x_pixel / kSquarePixels, 0);
      const int64_t y0 = std::max<int64_t>(r->y_pixel / kSquarePixels, 0);
      // Exclusive: a sprite at x 40 and 32 wide covers 40 .. 71, and 72 / 32 + 1 = 3 gives columns
      // 1 and 2.
      const int64_t x1 = std::min<int64_t>((int64_t(r->x_pixel) + img->width) / kSquarePixels + 1, w);
      const int64_t y1 = std::min<int64_t>((int64_t(r->y_pixel) + img->height) / kSquarePixels + 1, h);
      fresh.clear();
      for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
          uint8_t& d = f->dirty_squares[size_t(y) * size_t(w) + size_t(x)];
          if (d) continue;
          d = 1;
          fresh.push_back(int(y * w + x));
        }
      // Each newly dirty square spreads in turn, the first one first.
      for (size_t k = fresh.size(); k-- > 0;) {
        extend_dirty_square(*f, fresh[k] % w, fresh[k] / w);
        // This may move the stack's storage, so top is not used after it; its counter was lowered
        // before.
        stack.push_back({fresh[k], int(visible.size()) - 1});
      }
    }
  }
}

void draw_sprite(Engine& e, int32_t i) {
  FrameState* f = frame_of(e);
  SpriteRecord* rp = e.values.sprites.slot(i);
  if (!f || !rp || !rp->visible) return;
  SpriteRecord& r = *rp;
  const PixelRect clip = sprite_clip(e, *f);
  if (clip.empty()) return;
  // A sprite at rest has no tick that would take up a requested phase, so drawing does it.
  if (r.countdown < 1 && !r.moving && !r.animating && requested_valid(r)) {
    r.phase = r.requested;
    r.requested = -1;
  }
  const Background& img = current_image(r);
  const uint8_t* px = background_pixels(img);
  const int32_t cls = background_class(img);
  const PixelRect at{r.x_pixel, r.y_pixel, int64_t(r.x_pixel) + img->width, int64_t(r.y_pixel) + img->height};
  const PixelRect v{std::max(at.left, clip.left), std::max(at.bottom, clip.bottom), std::min(at.right, clip.right),
                    std::min(at.top, clip.top)};
  if (v.empty()) return;
  const size_t stride = size_t(f->board_w), iw = size_t(img->width);
  // The image is cut by the same amount as the board area: with x_pixel -10 and the clip edge at
  // 0, copying starts at image column 10.
  draw_image_block(f->back_buffer.data() + size_t(v.bottom) * stride + size_t(v.left), stride,
                   px + size_t(v.bottom - at.bottom) * iw + size_t(v.left - at.left), iw, int32_t(v.right - v.left),
                   int32_t(v.top - v.bottom), cls);
  draw_status(*f, r, v);
  // Buffer rows count from the bottom, the dirty rectangle from the top: on a board 320 high, rows
  // 64 .. 96 become 224 .. 256.
  extend_dirty_rect(*f, int(v.left), int(v.right), int(f->board_h - v.top), int(f->board_h - v.bottom));
}

void draw_queued_sprites(Engine& e, bool below) {
  std::vector<DrawEntry>& draw = e.sprite_world.draw;
  auto draw_last = [&] {
    const int32_t i = draw.back().index;
    draw.pop_back();
    if (SpriteRecord* r = e.values.sprites.slot(i)) r->queued = false;
    draw_sprite(e, i);
  };
  // Negative levels sit at the back of the list, so this call stops at the first level of 0 or
  // more and leaves the rest for the second call.
  if (below) {
    while (!draw.empty() && draw.back().level < 0) draw_last();
    return;
  }
  while (!draw.empty()) draw_last();
}

// ---- the whole set ----

void sprites_shift(Engine& e, double dx, double dy) {
  if (dx == 0 && dy == 0) return;
  SpriteList& list = e.values.sprites;
  for (int32_t i = 0; i < list.length(); ++i) {
    SpriteRecord& r = list[i];
    // Target and position shift together, so the step sizes and steps_left of a move under way
    // stay right.
    r.target_x += dx;
    r.current_x += dx;
    r.target_y += dy;
    r.current_y += dy;
    update_pixels(r);
  }
  if (FrameState* f = frame_of(e)) mark_all_dirty(*f);
}

void sprite_clip_set(Engine& e, ClipEdge edge, double squares) {
  SpriteWorld& w = e.sprite_world;
  int32_t* field = edge == ClipEdge::left     ? &w.clip_left
                   : edge == ClipEdge::bottom ? &w.clip_bottom
                   : edge == ClipEdge::right  ? &w.clip_right
                                              : &w.clip_top;
  // Limited before the integer conversion, so a huge edge stays on its side.
  const double r = std::nearbyint(squares * 32.0);
  // An edge of 2.5 squares is stored as 80. NaN fails both tests and ends at the lower limit.
  const int32_t v = r >= kClipLimit ? kClipLimit : r >= -kClipLimit ? int32_t(r) : -kClipLimit;
  if (v == *field) return;
  *field = v;
  if (FrameState* f = frame_of(e)) mark_all_dirty(*f);
}

double sprite_clip_get(const Engine& e, ClipEdge edge) {
  const SpriteWorld& w = e.sprite_world;
  const int32_t v = edge == ClipEdge::left     ? w.clip_left
                    : edge == ClipEdge::bottom ? w.clip_bottom
                    : edge == ClipEdge::right  ? w.clip_right
                                               : w.clip_top;
  return v / 32.0;
}

// ---- records on the call stack ----

SpriteRecord sprite_record_copy(const SpriteRecord& from) {
  SpriteRecord r = from;
  // Clears the flag in r, which is why the test below asks from; a copied move counts as finished
  // at its target, as no list entry would carry it on.
  r.visible = r.moving = r.queued = r.animating = false;
  if (from.moving) {
    r.current_x = r.target_x;
    r.current_y = r.target_y;
    r.steps_left = -1;
    update_pixels(r);
  }
  return r;
}

void sprites_pop(Engine& e, int32_t n) {
  SpriteList& list = e.values.sprites;
  if (n > list.length()) n = list.length();
  // Done before the pop, since forget reads the record. An index left in a list would later refer
  // to whichever record is pushed at that place.
  for (int32_t k = 0; k < n; ++k) forget(e, list.length() - 1 - k);
  list.pop(n);
}

}  // namespace velmo

// Sprites on the board: setting positions, directions, visibility, the sprite value and
// phases of sprite records; the ticks that move and animate them; spreading dirtiness
// between squares and sprites; the draw list and drawing. Records are addressed by their
// index in the Sprite list; sprites 0 and 1 are the two characters.
#pragma once
#include <cstdint>

#include "graphics/sprite_type.hpp"

namespace velmo {

struct Engine;

// Integer board pixels of a position in squares: round(v * 32), ties to even; outside
// the 32-bit range -2147483648 (the engine's integer rule).
int32_t square_to_pixels(double squares);

void sprite_set_position(Engine& e, int32_t i, double x, double y);
void sprite_set_direction(Engine& e, int32_t i, double angle);
void sprite_set_visible(Engine& e, int32_t i, bool on);
// Assignment to a record: a new Sprite value with the record's state carried over.
void sprite_assign(Engine& e, int32_t i, const Sprite& s);
void sprite_request_phase(Engine& e, int32_t i, int32_t phase);
void sprite_set_status(Engine& e, int32_t i, double status);
// The phase the sprite shows at its next change (the sprite_phase function).
int32_t sprite_next_phase(const Engine& e, int32_t i);
void sprite_mark_area_dirty(Engine& e, int32_t i);
void sprite_queue(Engine& e, int32_t i);

// Waits (1 tick at a time) while the sprite is still moving and no stop flag is set.
void wait_for_sprite(Engine& e, int32_t i);

// One tick of sprite time: the moving sprites, then the animated ones.
void sprites_tick(Engine& e);

// ---- the display update ----

// Spreads dirtiness between dirty squares and the visible sprites over them (queuing
// those sprites) and extends the dirty rectangle by every dirty square.
void sprites_spread(Engine& e);
// Draws the queued sprites of negative level (below), or the others (above), in draw
// order; the second call empties the draw list.
void draw_queued_sprites(Engine& e, bool below);
void draw_sprite(Engine& e, int32_t i);

// ---- the whole set ----

void sprites_shift(Engine& e, double dx, double dy);
// Clip edges in board pixels, set from squares; the functions give squares.
enum class ClipEdge : int { left, bottom, right, top };
void sprite_clip_set(Engine& e, ClipEdge edge, double squares);
double sprite_clip_get(const Engine& e, ClipEdge edge);

// ---- records on the call stack ----

// A record pushed for a local: the same Sprite, position, direction and phase, but in
// none of the engine's lists (hidden, not moving, not queued, not animated).
SpriteRecord sprite_record_copy(const SpriteRecord& r);
// Pops n records, taking each out of the engine's lists first.
void sprites_pop(Engine& e, int32_t n);

}  // namespace velmo

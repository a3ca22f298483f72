// Sprites: moves and their ticks, directions, phases and animation, visibility, draw
// order with levels, status frames, the clip rectangle, spreading of dirtiness.
#include "graphics/sprites.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "board_fixture.hpp"

namespace velmo {
namespace {

using test::Board;

constexpr double kPi = std::numbers::pi;

// Images k * p + f filled with base + k * p + f.
Sprite make_sprite(int p, int d, int s, int w, int h, int time, int level, double steps, uint8_t base = 100) {
  Sprite sp = new_sprite(p, d);
  SpriteObject* o = sp.get_mutable();
  o->still = s;
  o->phase_time = time;
  o->level = level;
  o->steps_per_square = steps;
  for (int k = 0; k < p * d; ++k) {
    o->images[k] = new_background(w, h);
    std::fill_n(o->images[k].get_mutable()->pixels, size_t(w) * size_t(h), uint8_t(base + k));
  }
  return sp;
}

ProgramImage plain_board() { return test::built("function main\n"); }

TEST(Sprites, AMoveOfOneSquareTakesItsStepsAndAnArrivalTick) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 1, 1, 32, 32, 55, 10, 8.0));
  sprite_set_position(e, 0, 1, 0);
  const SpriteRecord& r = e.values.sprites[0];
  EXPECT_TRUE(r.moving);
  EXPECT_EQ(r.steps_left, 8);
  for (int k = 1; k <= 8; ++k) {
    sprites_tick(e);
    EXPECT_DOUBLE_EQ(r.current_x, k / 8.0) << k;
    EXPECT_EQ(r.x_pixel, 4 * k);
    EXPECT_EQ(r.steps_left > 0, k < 8) << k;  // sprite_move is false from the 8th step on
    EXPECT_TRUE(r.moving);
  }
  sprites_tick(e);
  EXPECT_FALSE(r.moving);
  EXPECT_EQ(r.current_x, 1.0);
  EXPECT_TRUE(e.sprite_world.moving.empty());
}

TEST(Sprites, SlowerPhaseTimesStretchTheSteps) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 1, 1, 32, 32, 110, 10, 2.0));  // two ticks per step
  sprite_set_position(e, 0, 0, 1);
  const SpriteRecord& r = e.values.sprites[0];
  std::vector<double> ys;
  std::vector<bool> moving;
  for (int k = 0; k < 5; ++k) {
    sprites_tick(e);
    ys.push_back(r.current_y);
    moving.push_back(r.moving);
  }
  // Two steps, each shown for a period; the arrival ends the second period.
  EXPECT_EQ(ys, (std::vector<double>{0.5, 0.5, 1.0, 1.0, 1.0}));
  EXPECT_EQ(moving, (std::vector<bool>{true, true, true, true, false}));
}

TEST(Sprites, ATinyMoveLandsAtOnce) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 1, 1, 32, 32, 55, 10, 8.0));
  const SpriteRecord& r = e.values.sprites[0];
  // Within the same pixel the sprite is simply placed.
  sprite_set_position(e, 0, 0.01, 0);
  EXPECT_FALSE(r.moving);
  EXPECT_EQ(r.current_x, 0.01);
  // One pixel on, round(8 x 0.01) = 0 steps: it lands at the first countdown expiry.
  sprite_set_position(e, 0, 0.03, 0);
  EXPECT_TRUE(r.moving);
  EXPECT_EQ(r.steps_left, 0);
  EXPECT_EQ(r.current_x, 0.01);
  sprites_tick(e);
  EXPECT_FALSE(r.moving);
  EXPECT_EQ(r.current_x, 0.03);

  // Without steps a move is instant.
  SpriteObject* o = e.values.sprites[0].sprite.get_mutable();
  o->steps_per_square = 0;
  sprite_set_position(e, 0, 5, 5);
  EXPECT_FALSE(r.moving);
  EXPECT_EQ(r.current_x, 5.0);
  EXPECT_EQ(r.y_pixel, 160);
}

TEST(Sprites, AHiddenSpriteJumps) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_set_position(e, 1, 3.5, 2);
  const SpriteRecord& r = e.values.sprites[1];
  EXPECT_FALSE(r.moving);
  EXPECT_EQ(r.current_x, 3.5);
  EXPECT_EQ(r.x_pixel, 112);
  EXPECT_TRUE(e.sprite_world.moving.empty());
}

TEST(Sprites, Directions) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 8, 1, 32, 32, 55, 10, 8.0));
  sprite_set_position(e, 0, -2, 2);  // to the upper left
  EXPECT_EQ(e.values.sprites[0].direction, 3);
  EXPECT_DOUBLE_EQ(e.values.sprites[0].angle, 3 * kPi / 4);
  sprite_assign(e, 1, make_sprite(1, 4, 1, 32, 32, 55, 10, 8.0));
  sprite_set_direction(e, 1, 1.0);
  EXPECT_EQ(e.values.sprites[1].direction, 1);
  sprite_set_direction(e, 1, 100);  // round(100 / (pi / 2)) = 64, reduced to 0
  EXPECT_EQ(e.values.sprites[1].direction, 0);
  EXPECT_EQ(e.values.sprites[1].angle, 0.0);
  sprite_set_direction(e, 1, -kPi / 2);
  EXPECT_EQ(e.values.sprites[1].direction, 3);
  // A new sprite value with other directions requantises the direction.
  sprite_assign(e, 1, make_sprite(1, 2, 1, 32, 32, 55, 10, 8.0));
  EXPECT_EQ(e.values.sprites[1].direction, 0);  // 3 pi / 2 in halves: round(1.5) = 2 (ties to even), so 0
}

TEST(Sprites, WalkingAndStandingPhases) {
  Board b(plain_board());
  Engine& e = *b.e;
  // Two standing phases (0, 1) and two walking ones (2, 3).
  sprite_assign(e, 0, make_sprite(4, 1, 2, 32, 32, 55, 10, 4.0));
  const SpriteRecord& r = e.values.sprites[0];
  sprite_set_position(e, 0, 1, 0);
  EXPECT_EQ(r.phase, 1);  // so the first step shows the first walking phase
  std::vector<int32_t> phases;
  for (int k = 0; k < 5; ++k) {
    sprites_tick(e);
    phases.push_back(r.phase);
  }
  // Steps show 2, 3, 2, 3; arrival takes the phase back to standing, one on: (3 - 2 + 1) % 2.
  EXPECT_EQ(phases, (std::vector<int32_t>{2, 3, 2, 3, 0}));
  // Standing with two still phases it animates; the animation pass of the arrival tick
  // already started its countdown.
  std::vector<int32_t> standing;
  for (int k = 0; k < 4; ++k) {
    sprites_tick(e);
    standing.push_back(r.phase);
  }
  EXPECT_EQ(standing, (std::vector<int32_t>{1, 0, 1, 0}));
  EXPECT_EQ(std::count(e.sprite_world.animation.begin(), e.sprite_world.animation.end(), 0), 1);
  // A requested phase shows at the next change and then is used up.
  sprite_request_phase(e, 0, 3);
  EXPECT_EQ(sprite_next_phase(e, 0), 3);
  sprites_tick(e);
  EXPECT_EQ(r.phase, 3);
  EXPECT_EQ(r.requested, -1);
  sprite_request_phase(e, 0, 9);  // out of range: ignored
  sprites_tick(e);
  EXPECT_EQ(r.phase, 0);  // (3 + 1) % 2
}

TEST(Sprites, HidingFinishesTheMoveAndLeavesEveryList) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(4, 1, 2, 32, 32, 55, 10, 4.0));
  sprite_set_position(e, 0, 2, 0);
  sprites_tick(e);
  sprites_tick(e);
  sprite_set_visible(e, 0, false);
  const SpriteRecord& r = e.values.sprites[0];
  EXPECT_FALSE(r.moving);
  EXPECT_EQ(r.current_x, 2.0);
  EXPECT_LT(r.phase, 2);
  EXPECT_TRUE(e.sprite_world.visible.empty());
  EXPECT_TRUE(e.sprite_world.moving.empty());
  EXPECT_TRUE(e.sprite_world.animation.empty());
}

TEST(Sprites, LevelsAgainstTheBoardsPictures) {
  ProgramImage img = test::built("function main\n");
  img.pictures = {test::picture_record(test::filled(1024, 80))};
  img.maps = {test::map_record(2, 1, {{0, 0}, {-1, 0}})};
  for (int level : {-1, 0}) {
    Board b(img);
    Engine& e = *b.e;
    sprite_assign(e, 0, make_sprite(1, 1, 1, 48, 8, 55, level, 0, 150));
    sprite_set_position(e, 0, 0, 0);
    b.compose();
    EXPECT_EQ(b.back(5, 2), level < 0 ? 80 : 150) << level;  // over the opaque square
    EXPECT_EQ(b.back(40, 2), 150) << level;                   // over the empty one
    EXPECT_EQ(b.back(40, 9), kBackgroundFill);
    EXPECT_TRUE(e.sprite_world.draw.empty());
  }
}

TEST(Sprites, DrawOrderWithinALevel) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 1, 1, 32, 32, 55, 5, 0, 60));
  sprite_assign(e, 1, make_sprite(1, 1, 1, 32, 32, 55, 5, 0, 70));
  sprite_set_visible(e, 1, true);
  sprite_set_position(e, 0, 0, 0);
  sprite_set_position(e, 1, 0, 0.5);  // higher on the board: drawn first, so covered
  b.compose();
  EXPECT_EQ(b.back(10, 20), 60);
  EXPECT_EQ(b.back(10, 40), 70);
  sprite_assign(e, 1, make_sprite(1, 1, 1, 32, 32, 55, 6, 0, 71));  // a higher level covers
  b.compose();
  EXPECT_EQ(b.back(10, 20), 71);
}

TEST(Sprites, StatusFrame) {
  struct Case {
    double status;
    int filled;
    uint8_t colour;
  } cases[] = {{-1, -1, 0}, {0.3, 10, 56}, {2, 32, 80}, {0.1, 3, 2}, {0, 0, 2}};
  for (const Case& c : cases) {
    Board b(plain_board());
    Engine& e = *b.e;
    sprite_assign(e, 0, make_sprite(1, 1, 1, 32, 32, 55, 5, 0, 150));
    sprite_set_position(e, 0, 1, 1);
    sprite_set_status(e, 0, c.status);
    b.compose();
    SCOPED_TRACE(c.status);
    if (c.filled < 0) {
      EXPECT_EQ(b.back(32, 32), 150);
      EXPECT_EQ(b.back(40, 63), 150);
      continue;
    }
    EXPECT_EQ(b.back(40, 32), 212);  // the lowest row
    EXPECT_EQ(b.back(32, 40), 212);  // the sides
    EXPECT_EQ(b.back(63, 40), 212);
    EXPECT_EQ(b.back(40, 40), 150);
    EXPECT_EQ(b.back(63, 60), 212);  // the sides reach up to the bar
    for (int y = 61; y < 64; ++y) {
      if (c.filled > 0) {
        EXPECT_EQ(b.back(32 + c.filled - 1, y), c.colour);
      }
      if (c.filled < 32) {
        EXPECT_EQ(b.back(32 + c.filled, y), 223);
      }
    }
  }
}

TEST(Sprites, ClipRectangle) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 1, 1, 32, 32, 55, 5, 0, 150));
  sprite_set_position(e, 0, 1, 1);
  sprite_clip_set(e, ClipEdge::left, 1.5);
  sprite_clip_set(e, ClipEdge::top, 1.25);
  EXPECT_EQ(sprite_clip_get(e, ClipEdge::left), 1.5);
  EXPECT_EQ(sprite_clip_get(e, ClipEdge::right), 1000000.0);
  b.compose();
  EXPECT_EQ(b.back(47, 35), kBackgroundFill);
  EXPECT_EQ(b.back(48, 35), 150);
  EXPECT_EQ(b.back(48, 40), kBackgroundFill);
  sprite_clip_set(e, ClipEdge::left, 1e30);  // limited
  EXPECT_EQ(e.sprite_world.clip_left, 32000000);
}

TEST(Sprites, DirtySquaresSpreadToTheSpritesOverThem) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_assign(e, 0, make_sprite(1, 1, 1, 40, 8, 55, 5, 0, 150));
  sprite_set_position(e, 0, 0.5, 0);  // covers squares 0, 1 and 2 of row 0
  b.compose();
  // Paint over the sprite's middle square in the layer: recomposing it redraws the
  // sprite, which in turn spreads to its other squares.
  b.h->paint_square(1, 0, 5);
  b.compose();
  EXPECT_EQ(b.back(40, 2), 150);
  EXPECT_EQ(b.back(40, 20), 5);
  reset_dirty_rect(b.f());
  b.h->paint_square(3, 0, 6);
  sprites_spread(e);
  EXPECT_EQ(b.f().dirty_squares[0], 0);  // the sprite does not reach square 3
  EXPECT_TRUE(e.sprite_world.draw.empty());
}

TEST(Sprites, ShiftingMovesEverySprite) {
  Board b(plain_board());
  Engine& e = *b.e;
  sprite_set_position(e, 1, 1, 1);
  sprites_shift(e, 0.5, 0);
  EXPECT_EQ(e.values.sprites[1].current_x, 1.5);
  EXPECT_EQ(e.values.sprites[1].target_x, 1.5);
  EXPECT_EQ(e.values.sprites[1].x_pixel, 48);
  EXPECT_EQ(e.values.sprites[0].x_pixel, 16);
}

TEST(Sprites, PoppedRecordsLeaveTheLists) {
  Board b(plain_board());
  Engine& e = *b.e;
  SpriteRecord local = sprite_record_copy(e.values.sprites[0]);  // sprite 0 is shown
  EXPECT_FALSE(local.visible);
  const int32_t i = e.values.sprites.push(local);
  sprite_set_visible(e, i, true);
  sprite_set_position(e, i, 2, 2);
  sprite_queue(e, i);
  sprites_pop(e, 1);
  for (const auto* list : {&e.sprite_world.visible, &e.sprite_world.moving, &e.sprite_world.animation})
    EXPECT_EQ(std::count(list->begin(), list->end(), i), 0);
  for (const DrawEntry& d : e.sprite_world.draw) EXPECT_NE(d.index, i);
  EXPECT_EQ(e.values.sprites.length(), 2);
}

}  // namespace
}  // namespace velmo

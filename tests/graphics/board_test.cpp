// The board: composing squares over the background layer, background_disp, images taken
// from the layer and maps, map functions, board map assignment and the characters'
// squares.
#include "graphics/board.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "board_fixture.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/sprites.hpp"
#include "media_fixture.hpp"

namespace velmo {
namespace {

using test::Board;
using test::filled;

std::vector<uint8_t> gradient(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = uint8_t(2 + (x + 3 * y) % 200);
  return px;
}

// Picture 0: opaque 80; picture 1: left half transparent, right half 1 (shadow).
ProgramImage two_squares() {
  ProgramImage img = test::built("function main\n");
  std::vector<uint8_t> half(1024);
  for (int k = 0; k < 1024; ++k) half[size_t(k)] = k % 32 < 16 ? 0 : 1;
  img.pictures = {test::picture_record(filled(1024, 80)), test::picture_record(half)};
  img.maps = {test::map_record(2, 1, {{0, 0}, {1, 0}})};
  return img;
}

TEST(BoardMaps, SquaresComposeOverTheLayer) {
  Board b(two_squares());
  ASSERT_EQ(b.f().board_w, 64);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) b.f().background[size_t(y * 64 + x)] = 100;
  mark_all_dirty(b.f());
  b.compose();
  EXPECT_EQ(b.back(5, 5), 80);
  EXPECT_EQ(b.back(32 + 3, 7), 100);                  // transparent: the layer shows
  EXPECT_EQ(b.back(32 + 20, 7), shadow_table()[100]);  // shadow over the layer
  EXPECT_EQ(b.e->values.pictures[1]->state, kImageTransparent);  // classified while drawn
  for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 0);
}

TEST(BoardMaps, BackgroundDisplayClips) {
  ProgramImage img = test::built("function main\n");
  img.maps = {test::map_record(2, 2, {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}})};  // empty pictures
  Board b(img);
  Background bg = new_background(40, 10);
  std::vector<uint8_t> px = gradient(40, 10);
  std::copy(px.begin(), px.end(), bg.get_mutable()->pixels);
  std::fill(b.f().dirty_squares.begin(), b.f().dirty_squares.end(), 0);

  // At x = -16 only the image's columns from 16 on show, at the board's left edge.
  display_background(*b.e, bg, -16, 3, 0, 0, 2000000 * 32, 2000000 * 32);
  EXPECT_EQ(b.layer(0, 3), px[16]);
  EXPECT_EQ(b.layer(23, 12), px[9 * 40 + 39]);
  EXPECT_EQ(b.layer(24, 3), kBackgroundFill);
  EXPECT_EQ(b.layer(0, 13), kBackgroundFill);
  EXPECT_EQ(b.f().dirty_squares, (std::vector<uint8_t>{1, 0, 0, 0}));
  // A block from (10, 2) of 5 x 3.
  display_background(*b.e, bg, 40, 40, 10, 2, 5, 3);
  EXPECT_EQ(b.layer(40, 40), px[2 * 40 + 10]);
  EXPECT_EQ(b.layer(44, 42), px[4 * 40 + 14]);
  EXPECT_EQ(b.layer(45, 42), kBackgroundFill);
  // The block's start beyond the image shows nothing.
  const std::vector<uint8_t> before(b.f().background);
  display_background(*b.e, bg, 0, 0, 41, 0, 5, 5);
  EXPECT_EQ(b.f().background, before);
  mark_all_dirty(b.f());
  b.compose();
  EXPECT_EQ(b.back(0, 3), px[16]);
}

TEST(BoardMaps, ImagesFromTheLayer) {
  Board b(two_squares());
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) b.f().background[size_t(y * 64 + x)] = uint8_t(2 + x);
  // 8 pixels left of the board: layer columns 0..23 centred at columns 4..27.
  Picture p = picture_from_layer(*b.e, -8, 0);
  const uint8_t* px = picture_pixels(p);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[4], 2);
  EXPECT_EQ(px[27], 2 + 23);
  EXPECT_EQ(px[28], 0);
  EXPECT_EQ(px[31 * 32 + 10], 2 + 6);
  EXPECT_TRUE(picture_from_layer(*b.e, -256, 0).is_empty_object());
  EXPECT_TRUE(picture_from_layer(*b.e, 64, 0).is_empty_object());

  Background whole = background_from_layer(*b.e, 0, 0, 64000000, 64000000);
  EXPECT_EQ(whole->width, 64);
  EXPECT_EQ(whole->height, 32);
  Background part = background_from_layer(*b.e, -5, 30, 10, 10);
  EXPECT_EQ(part->width, 5);
  EXPECT_EQ(part->height, 2);
  EXPECT_EQ(background_pixels(part)[5 + 4], 2 + 4);
  EXPECT_TRUE(background_from_layer(*b.e, 70, 0, 10, 10).is_empty_object());
}

TEST(BoardMaps, ImagesFromMapsAndPictures) {
  Board b(two_squares());
  const Map& m = b.e->values.maps[0];
  EXPECT_TRUE(picture_from_map(m, 1, 0).same_object(b.e->values.pictures[1]));
  EXPECT_TRUE(picture_from_map(m, 2, 0).is_empty_object());
  Background bg = background_from_map(m);
  ASSERT_EQ(bg->width, 64);
  ASSERT_EQ(bg->height, 32);
  EXPECT_EQ(background_pixels(bg)[31 * 64 + 31], 80);
  EXPECT_EQ(background_pixels(bg)[31 * 64 + 63], 1);
  Background from = background_from_picture(b.e->values.pictures[0]);
  EXPECT_EQ(from->width, 32);
  EXPECT_EQ(background_pixels(from)[1023], 80);
}

TEST(BoardMaps, MapFunctions) {
  ProgramImage img = test::built("function main\n");
  img.pictures = {test::picture_record(filled(1024, 80)), test::picture_record(filled(1024, 90))};
  std::vector<std::pair<int32_t, uint32_t>> sq;
  for (uint32_t k = 0; k < 12; ++k) sq.push_back({int32_t(k % 2), k});
  img.maps = {test::map_record(4, 3, sq)};
  Board b(img);
  const Map board = b.e->values.maps[0];

  Map fresh = map_new(*b.e, 0, 2);  // width 0 takes the board's
  EXPECT_EQ(fresh->width, 4);
  EXPECT_EQ(fresh->height, 2);
  EXPECT_TRUE(fresh->squares[7].picture.same_object(b.e->values.pictures[0]));

  // A negative source x shifts the pasted block right in the target.
  Map target = map_new(*b.e, 4, 3);
  Map pasted = map_copy(target, 0, 0, board, -1, 0, 2, 1);
  EXPECT_EQ(pasted->squares[0].value, 0u);
  EXPECT_EQ(pasted->squares[1].value, 0u);  // source square (0, 0)
  EXPECT_TRUE(pasted->squares[1].picture.same_object(board->squares[0].picture));
  EXPECT_EQ(pasted->squares[2].value, 0u);
  EXPECT_EQ(target->squares[1].value, 0u);
  EXPECT_TRUE(pasted->squares[2].picture.same_object(b.e->values.pictures[0]));  // untouched
  Map block = map_copy(target, 2, 1, board, 1, 1, 5, 5);  // clipped to both maps
  EXPECT_EQ(block->squares[1 * 4 + 2].value, 5u);
  EXPECT_EQ(block->squares[2 * 4 + 3].value, 10u);
  EXPECT_EQ(block->squares[1 * 4 + 1].value, 0u);
  EXPECT_TRUE(map_copy(target, 4, 0, board, 0, 0, 2, 2).same_object(target));  // nothing pasted
  EXPECT_TRUE(map_copy(target, 0, 0, board, 4, 0, 2, 2).same_object(target));
  Map self = map_copy(board, 1, 0, board, 0, 0, 3, 3);  // overlapping copy within one map
  EXPECT_EQ(self->squares[1].value, 0u);
  EXPECT_EQ(self->squares[3].value, 2u);
  EXPECT_EQ(board->squares[3].value, 3u);
}

TEST(BoardMaps, AssigningTheBoardMapRebuildsTheBoard) {
  Board b(two_squares());
  b.f().background[0] = 5;
  Map same = map_new(*b.e, 2, 1);
  b.e->values.maps.set(0, same);
  board_map_assigned(*b.e);
  EXPECT_FALSE(b.e->values.maps[0].same_object(same));  // map 0 got its own copy
  EXPECT_EQ(b.layer(0, 0), 5);                          // same size: the layer stays
  b.e->values.maps.set(0, map_new(*b.e, 3, 2));
  board_map_assigned(*b.e);
  EXPECT_EQ(b.f().board_w, 96);
  EXPECT_EQ(b.f().board_h, 64);
  EXPECT_EQ(b.layer(0, 0), kBackgroundFill);
  for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 1);
}

TEST(BoardMaps, CharacterSquaresAndValues) {
  ProgramImage img = test::built("function main\n");
  img.maps = {test::map_record(3, 3, std::vector<std::pair<int32_t, uint32_t>>(9, {0, 0}))};
  Board b(img);
  Engine& e = *b.e;
  SpriteRecord& c0 = e.values.sprites[0];
  Sprite eight = new_sprite(1, 8);
  sprite_assign(e, 0, eight);
  sprite_set_position(e, 0, 1, 1);
  struct Case {
    double angle;
    int x, y;
  } cases[] = {{0, 2, 1}, {std::numbers::pi / 4, 2, 2}, {std::numbers::pi / 2, 1, 2}, {std::numbers::pi, 0, 1},
               {-std::numbers::pi / 4, 2, 0}, {3 * std::numbers::pi / 4, 0, 2}};
  for (const Case& c : cases) {
    sprite_set_direction(e, 0, c.angle);
    auto f = character_front(e, 0);
    ASSERT_TRUE(f) << c.angle;
    EXPECT_EQ(f->x, c.x) << c.angle;
    EXPECT_EQ(f->y, c.y) << c.angle;
  }
  EXPECT_EQ(c0.direction, 3);
  sprite_set_position(e, 0, 2.4, 0);
  sprite_set_direction(e, 0, 0);
  EXPECT_FALSE(character_front(e, 0));  // facing the board's edge
  auto under = character_square(e, 0);
  ASSERT_TRUE(under);
  EXPECT_EQ(under->x, 2);
  sprite_set_position(e, 0, -0.6, 0);
  sprite_set_direction(e, 0, 0);
  EXPECT_FALSE(character_square(e, 0));
  auto front = character_front(e, 0);  // from (-1, 0) one step east lies on the board
  ASSERT_TRUE(front);
  EXPECT_EQ(front->x, 0);

  // Fields wrap into their bits; flags leave the fields alone.
  uint32_t v = 0;
  v = with_square_field(v, 0, 1500);
  EXPECT_EQ(square_field(v, 0), 476u);
  v = with_square_field(v, 0, -1);
  EXPECT_EQ(square_field(v, 0), 1023u);
  v = with_square_field(v, 2, 200);
  EXPECT_EQ(square_field(v, 2), 72u);
  v = with_square_flag(v, 4, true);
  EXPECT_TRUE(square_flag(v, 4));
  EXPECT_EQ(square_field(v, 0), 1023u);
  EXPECT_EQ(square_field(v, 1), 0u);
  set_board_value(e, SquarePos{1, 2}, v);
  EXPECT_EQ(board_value(e, SquarePos{1, 2}), v);
  EXPECT_EQ(e.values.maps[0]->squares[7].value, v);

  // A picture put into a square changes map 0 in place, so a value sharing it sees it.
  Map shared = e.values.maps[0];
  std::fill(b.f().dirty_squares.begin(), b.f().dirty_squares.end(), 0);
  Picture p = new_picture();
  set_board_picture(e, SquarePos{2, 1}, p);
  EXPECT_TRUE(shared->squares[5].picture.same_object(p));
  EXPECT_EQ(b.f().dirty_squares[5], 1);
}

}  // namespace
}  // namespace velmo

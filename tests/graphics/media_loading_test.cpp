// The loader's media: pictures, maps, backgrounds and sprites from the container, with
// their defaults and their bounds.
#include <gtest/gtest.h>

#include "media_fixture.hpp"

namespace velmo {
namespace {

using test::background_record;
using test::filled;
using test::LoadedEngine;
using test::map_record;
using test::picture_record;
using test::sprite_record;

TEST(MediaLoading, DefaultsWithoutMedia) {
  LoadedEngine e(test::built("function main\n"));
  ASSERT_EQ(e->values.pictures.length(), 1);
  const Picture& p = e->values.pictures[0];
  EXPECT_FALSE(p.is_empty_object());
  EXPECT_EQ(picture_class(p), kImageBlank);  // a fresh picture of transparent pixels
  ASSERT_EQ(e->values.maps.length(), 1);
  const Map& m = e->values.maps[0];
  EXPECT_EQ(m->width, 15);
  EXPECT_EQ(m->height, 10);
  for (int k = 0; k < 150; ++k) {
    EXPECT_TRUE(m->squares[k].picture.same_object(p));
    EXPECT_EQ(m->squares[k].value, 0u);
  }
  EXPECT_EQ(e->values.backgrounds.length(), 0);
  ASSERT_EQ(e->values.sprites.length(), 2);
  for (int i = 0; i < 2; ++i) {
    const SpriteRecord& r = e->values.sprites[i];
    EXPECT_TRUE(r.sprite.is_empty_object());
    EXPECT_EQ(r.sprite->phases, 1);
    EXPECT_EQ(r.sprite->level, 1000);
    EXPECT_EQ(r.sprite->steps_per_square, 8.0);
    EXPECT_EQ(r.requested, -1);
    EXPECT_EQ(r.status, -1.0);
    EXPECT_FALSE(r.visible);
  }
}

TEST(MediaLoading, RecordsBecomeLazyObjects) {
  ProgramImage img = test::built("function main\n");
  img.pictures = {picture_record(filled(1024, 80)), picture_record(filled(1024, 0))};
  img.maps = {map_record(2, 1, {{1, 0x12345}, {7, 3}})};  // 7 lies outside the Picture list
  img.backgrounds = {background_record(0, 4, {}), background_record(5, 2, filled(10, 9))};
  test::SpriteHead head;
  head.phases = 2;
  head.still = 9;  // clamped to the phase count
  head.w = 4;
  head.h = 3;
  head.level = -3;
  img.sprites = {sprite_record(head, {filled(12, 100), filled(12, 101)})};
  LoadedEngine e(img);

  ASSERT_EQ(e->values.pictures.length(), 2);
  const Picture& p0 = e->values.pictures[0];
  EXPECT_EQ(p0->state, kImageCompressed);
  EXPECT_EQ(p0.use_count(), kContainerMark + 2);  // the list slot and the engine's own
  EXPECT_EQ(picture_pixels(p0)[1000], 80);
  EXPECT_EQ(p0.use_count(), 2);
  // Overwritten in its slot, the object is still held for the program's life.
  const PictureObject* object = p0.get();
  e->values.pictures.set(0, Picture());
  ASSERT_EQ(e->container_media.pictures.size(), 2u);
  EXPECT_EQ(e->container_media.pictures[0].get(), object);
  EXPECT_EQ(e->container_media.pictures[0].use_count(), 1);

  const Map& m = e->values.maps[0];
  ASSERT_EQ(m->width, 2);
  EXPECT_TRUE(m->squares[0].picture.same_object(e->values.pictures[1]));
  EXPECT_EQ(m->squares[0].value, 0x12345u);
  EXPECT_TRUE(m->squares[1].picture.is_empty_object());

  // The background without width keeps its place as the empty background.
  ASSERT_EQ(e->values.backgrounds.length(), 2);
  EXPECT_TRUE(e->values.backgrounds[0].is_empty_object());
  EXPECT_EQ(e->values.backgrounds[1]->width, 5);
  EXPECT_EQ(background_pixels(e->values.backgrounds[1])[9], 9);

  ASSERT_EQ(e->values.sprites.length(), 2);  // one loaded, one default appended
  const SpriteObject& s = *e->values.sprites[0].sprite;
  EXPECT_EQ(s.phases, 2);
  EXPECT_EQ(s.still, 2);
  EXPECT_EQ(s.level, -3);
  EXPECT_EQ(s.images[1]->width, 4);
  EXPECT_EQ(background_pixels(s.images[1])[11], 101);
  EXPECT_TRUE(e->values.sprites[1].sprite.is_empty_object());
}

TEST(MediaLoading, RecordsThatOverrunTheirBufferEndIt) {
  ProgramImage img = test::built("function main\n");
  img.pictures = {picture_record(filled(1024, 80))};
  std::vector<uint8_t> big_map = map_record(1000, 1000, {{0, 0}});  // claims a million squares
  img.maps = {map_record(1, 1, {{0, 5}}), big_map};
  std::vector<uint8_t> sprite = sprite_record(test::SpriteHead{}, {filled(1024, 3)});
  std::vector<uint8_t> greedy = sprite;
  greedy[0] = 0xFF, greedy[1] = 0xFF, greedy[2] = 0xFF, greedy[3] = 0x0F;  // 268 million phases
  img.sprites = {sprite, greedy};
  LoadedEngine e(img);
  EXPECT_EQ(e->values.maps.length(), 1);
  EXPECT_EQ(e->values.maps[0]->squares[0].value, 5u);
  EXPECT_EQ(e->values.sprites.length(), 2);
  EXPECT_FALSE(e->values.sprites[0].sprite.is_empty_object());
  EXPECT_TRUE(e->values.sprites[1].sprite.is_empty_object());
}

TEST(MediaLoading, GlobalListsOfMediaGetStorage) {
  ProgramImage img = test::built(R"(
global
  list l
    size 3
    picture p = 1
    map m = 0
    background b = 0
    sprite s = 0
function main
)");
  img.pictures = {picture_record(filled(1024, 2)), picture_record(filled(1024, 3))};
  img.backgrounds = {background_record(2, 2, filled(4, 7))};
  LoadedEngine e(img);
  EXPECT_EQ(e->values.pictures.length(), 2 + 3);
  for (int k = 2; k < 5; ++k) EXPECT_TRUE(e->values.pictures[k].same_object(e->values.pictures[1]));
  EXPECT_EQ(e->values.maps.length(), 1 + 3);
  EXPECT_EQ(e->values.backgrounds.length(), 1 + 3);
  EXPECT_EQ(e->values.sprites.length(), 2 + 3);
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// A container's sprite over the budget loads as the default Sprite in its own place; the
// records after it load as usual.
TEST(MediaLoading, SpriteRecordsOverTheBudgetBecomeTheDefaultSprite) {
  ProgramImage img = test::built("function main\n");
  test::SpriteHead big;
  big.w = 9000;
  big.h = 9000;  // 81 million pixels in one image
  test::SpriteHead small;
  small.w = 2;
  small.h = 2;
  std::vector<uint8_t> bogus;
  test::put32(bogus, 0);  // an empty codec stream: the pixels would only be zeros
  std::vector<uint8_t> record = test::sprite_record(big, {});
  record.insert(record.end(), bogus.begin(), bogus.end());
  img.sprites = {record, test::sprite_record(small, {test::filled(4, 7)})};
  LoadedEngine e(img);
  ASSERT_GE(e->values.sprites.length(), 2);
  EXPECT_TRUE(e->values.sprites[0].sprite.is_empty_object());
  EXPECT_EQ(e->values.sprites[1].sprite->images[0]->width, 2);
}

}  // namespace
}  // namespace velmo

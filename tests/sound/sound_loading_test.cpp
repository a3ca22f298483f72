// The SOUND buffer through the loader: one static sound per record, in record order, its
// data used in place; sound variables without a value get entries of their own.
#include <gtest/gtest.h>

#include "../graphics/media_fixture.hpp"

namespace velmo {
namespace {

std::vector<uint8_t> sound_record(uint32_t rate, uint16_t tag, uint8_t channels, uint8_t bits,
                                  const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r;
  test::put32(r, uint32_t(data.size()));
  test::put32(r, rate);
  test::put16(r, tag);
  r.push_back(channels);
  r.push_back(bits);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

TEST(SoundLoading, RecordsBecomeStaticSounds) {
  ProgramImage img = test::built("global\n  sound a\n  sound b\n  sound c = 1\nfunction main\n");
  ASSERT_EQ(img.sounds.size(), 2u);  // a and b each got an empty entry; c names b's
  img.sounds[0] = sound_record(11025, 1, 2, 8, {1, 2, 3, 4});
  std::vector<uint8_t> ima(20 + 6, 0);
  ima[0] = 0x11, ima[16] = 2;
  img.sounds[1] = sound_record(8000, 0x11, 1, 4, ima);
  test::LoadedEngine e(img);
  ASSERT_EQ(e->values.sounds.length(), 2);
  const Sound& pcm = e->values.sounds[0];
  EXPECT_EQ(pcm->size, 4);
  EXPECT_EQ(pcm->rate, 11025);
  EXPECT_EQ(pcm->channels, 2);
  EXPECT_EQ(pcm->bits, 8);
  EXPECT_EQ(pcm->header_size, 0);
  EXPECT_TRUE(sound_is_static(pcm));
  EXPECT_GE(pcm->refs, kContainerMark);
  // In place: the bytes lie inside the container.
  const uint8_t* first = e.bytes.data();
  EXPECT_TRUE(pcm->data > first && pcm->data < first + e.bytes.size());
  EXPECT_EQ(pcm->data[3], 4);
  const Sound& packed = e->values.sounds[1];
  EXPECT_EQ(packed->tag, 0x11);
  EXPECT_EQ(packed->header_size, 20);
  EXPECT_DOUBLE_EQ(sound_seconds(*packed), 6.0 / 4000);
}

}  // namespace
}  // namespace velmo

// WAV files to SOUND records and back: PCM stays PCM, compressed data keeps its format
// header, the round trip is exact, and damaged files give an error, never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/sound_source.hpp"

namespace velmo {
namespace {

std::vector<uint8_t> data_file(const std::string& name) {
  std::ifstream f(std::string(VELMO_TEST_DATA) + "/sound/data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> pcm_wav(uint16_t channels, uint16_t bits, uint32_t rate, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> record = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, uint8_t(channels), uint8_t(bits)};
  for (int k = 0; k < 4; ++k) record[size_t(k)] = uint8_t(data.size() >> (8 * k)), record[size_t(4 + k)] = uint8_t(rate >> (8 * k));
  record.insert(record.end(), data.begin(), data.end());
  std::vector<uint8_t> wav;
  EXPECT_TRUE(wav_from_sound_record(record, wav));
  return wav;
}

TEST(SoundSource, PcmRoundTrip) {
  const std::vector<uint8_t> samples = {1, 2, 3, 4, 5};  // an odd size: the chunk is padded
  std::vector<uint8_t> wav = pcm_wav(2, 8, 11025, samples);
  std::vector<uint8_t> record;
  ASSERT_EQ(sound_record_from_wav(wav, record), "");
  ASSERT_EQ(record.size(), 12u + 5);
  EXPECT_EQ(record[8], 1);    // PCM
  EXPECT_EQ(record[10], 2);   // channels
  EXPECT_EQ(record[11], 8);   // bits
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 12, record.end()), samples);
  std::vector<uint8_t> again;
  ASSERT_TRUE(wav_from_sound_record(record, again));
  EXPECT_EQ(again, wav);
}

TEST(SoundSource, CompressedKeepsItsHeader) {
  for (const char* name : {"tone_ima.wav", "tone_ulaw.wav", "tone_gsm.wav", "tone_msadpcm.wav"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> record;
    ASSERT_EQ(sound_record_from_wav(data_file(name), record), "");
    const size_t header = 18 + size_t(record[12 + 16] | record[12 + 17] << 8);
    EXPECT_EQ(record[8] | record[9] << 8, record[12] | record[13] << 8);  // the tag twice
    std::vector<uint8_t> wav, back;
    ASSERT_TRUE(wav_from_sound_record(record, wav));
    ASSERT_EQ(sound_record_from_wav(wav, back), "");
    EXPECT_EQ(back, record);
    EXPECT_GT(record.size(), 12 + header);
  }
}

TEST(SoundSource, DamagedFilesAreErrors) {
  std::vector<uint8_t> good = data_file("tone_ima.wav");
  std::vector<uint8_t> record;
  EXPECT_NE(sound_record_from_wav({}, record), "");
  EXPECT_NE(sound_record_from_wav(std::vector<uint8_t>(good.begin(), good.begin() + 30), record), "");
  std::vector<uint8_t> wrong = good;
  wrong[8] = 'X';
  EXPECT_NE(sound_record_from_wav(wrong, record), "");
  // A chunk claiming more than the file holds is read as far as it goes.
  for (size_t cut = 12; cut < good.size(); cut += 37) {
    std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
    sound_record_from_wav(part, record);
  }
  std::vector<uint8_t> extras = good;
  extras[20 + 16] = 0xFF;  // extra-bytes count beyond the format chunk
  EXPECT_NE(sound_record_from_wav(extras, record), "");
  std::vector<uint8_t> wide = pcm_wav(1, 16, 8000, {0, 0});
  wide[34] = 24;  // 24-bit PCM is refused with a hint
  EXPECT_NE(sound_record_from_wav(wide, record).find("8 or 16 bits"), std::string::npos);
  // Records that do not hold a sound give no WAV.
  std::vector<uint8_t> wav;
  EXPECT_FALSE(wav_from_sound_record({1, 2, 3}, wav));
  std::vector<uint8_t> short_header = {4, 0, 0, 0, 0x40, 0x1f, 0, 0, 0x11, 0, 1, 4, 1, 2, 3, 4};
  EXPECT_FALSE(wav_from_sound_record(short_header, wav));
}

}  // namespace
}  // namespace velmo

// Decoding of compressed WAVE data to 16-bit PCM (IMA ADPCM, MS ADPCM, GSM 6.10, A-law,
// mu-law and whatever else the decoder knows). Works on bytes in memory; damaged data
// gives the frames that decode cleanly, or nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo {

struct DecodedWave {
  std::vector<int16_t> samples;  // interleaved, left then right
  int32_t channels = 0;          // 1 or 2
  int32_t rate = 0;
};

// `format` is the complete wave format header (18 bytes + its extra bytes), `data` the
// encoded bytes that follow it. False (and `out` empty) when the format cannot be
// decoded, has more than two channels, or nothing decodes (also when the decoder's module,
// velmo-sndfile.so, cannot be opened).
bool decode_wave(const uint8_t* format, size_t format_size, const uint8_t* data, size_t data_size, DecodedWave& out);

// The table of the decoder's module, opened on the first compressed sound.
struct WaveDecoderTable {
  bool (*decode_wave)(const uint8_t* format, size_t format_size, const uint8_t* data, size_t data_size,
                      DecodedWave& out);
};

}  // namespace velmo

// Compressed WAVE data is decoded by the module velmo-sndfile.so, so that runs without such
// sounds never load libsndfile and the codec libraries it brings.
#include "platform/wave_decoder.hpp"

#include "platform/backend_module.hpp"

namespace velmo {

bool decode_wave(const uint8_t* format, size_t format_size, const uint8_t* data, size_t data_size, DecodedWave& out) {
  out = DecodedWave();
  const auto* t = static_cast<const WaveDecoderTable*>(backend_table("sndfile"));
  return t != nullptr && t->decode_wave(format, format_size, data, data_size, out);
}

}  // namespace velmo

// Sound records and compressed WAVE data from arbitrary bytes: the records are read as a
// SOUND buffer, every sound is decoded, converted, measured and played through the mixer
// (mixer or direct mode) on a null device; the same bytes read as a WAV file become a
// record whose WAV reads back to the same record, and that record is played as well, so
// that WAV seeds (ADPCM, GSM, u-law, a-law format blocks) reach the decoders through the
// container's record form. Mutations keep the RIFF chunk sizes right. Nothing reads
// outside the bytes.
#include <cstdint>
#include <vector>

#include "authoring/sound_source.hpp"
#include "sound/mixer.hpp"

#include "chunk_mutator.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void add(void* ctx, velmo::SoundObject* s) {
  velmo::clear_container_mark(s);  // the bytes are this input's: free the record after it
  static_cast<std::vector<velmo::Sound>*>(ctx)->push_back(velmo::Sound::share(s));
}

// Every sound of a SOUND buffer decoded, converted, measured and played.
void play_records(const uint8_t* buffer, size_t size, uint32_t count) {
  using namespace velmo;
  std::vector<Sound> sounds;
  read_sound_records(buffer, size, count, add, &sounds);
  SoundOutput out;
  out.device = open_null_audio(55, "");
  for (const Sound& s : sounds) {
    const double seconds = sound_seconds(*s);
    check(seconds == seconds);
    Sound p = sound_decode(s);
    if (p->tag == kPcmTag) check(p->header_size == 0 || !p.same_object(sound_decode(p)) || p.same_object(s));
    Sound m = sound_to_mono(sound_to_8bit(p));
    Sound j = sound_join(sound_change_speed(m, 1.7), sound_to_stereo(p));
    check(j->size >= 0);
    PlayRequest r;
    r.balance = double(s->rate % 21) - 10;
    r.speed = s->rate % 2 ? -1.3 : 1;
    r.repeats = 2;
    sound_play(out, s, r);
    sound_play(out, j, r);
    for (int t = 0; t < 3; ++t) sound_refill(out, false);
    sound_set_position(out, 0.05);
    sound_refill(out, false);
    check(sound_get_position(out) >= 0);
  }
  sound_stop_all(out);
  close_wave_output(out.device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  // The bytes are copied so that reading one past them is caught.
  std::vector<uint8_t> bytes(data, data + size);
  play_records(bytes.data(), bytes.size(), 4);

  std::vector<uint8_t> record, wav, again;
  if (sound_record_from_wav(bytes, record).empty()) {
    check(wav_from_sound_record(record, wav));
    check(sound_record_from_wav(wav, again).empty() && again == record);
    record.shrink_to_fit();
    play_records(record.data(), record.size(), 1);
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return velmo_fuzz::mutate_wav(data, size, max_size, seed);
}

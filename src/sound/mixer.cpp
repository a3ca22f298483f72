/*
 * Mixes sounds into 16-bit stereo buffers and feeds them to one output device. Plain PCM sounds
 * share a set of channels (mixer mode), while a sound of another format is decoded whole and has
 * the device to itself (direct mode); changing from one to the other stops everything first. The
 * play, stop and position calls mostly change state, and sound_refill, which must be called
 * regularly, writes new audio into the buffers the device has finished with. It also closes the
 * device once the last buffer has played and counts down the wait after a failed open.
 */
#include "sound/mixer.hpp"

#include <cmath>
#include <cstring>

#include "platform/wave_decoder.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

// ---- the device ----

bool device_done(SoundOutput& o, int h) {
  // A buffer once seen as finished stays so until it is written again, so the device is asked only
  // about buffers still in flight.
  if (!o.done[h] && o.device_open && o.device.ops->done(o.device.self, h)) o.done[h] = true;
  return o.done[h];
}
bool all_done(SoundOutput& o) {
  bool all = true;
  // device_done stands on the left of && so that every buffer is polled even after one is found
  // unfinished.
  for (int h = 0; h < kOutputBuffers; ++h) all = device_done(o, h) && all;
  return all;
}
bool device_open(SoundOutput& o) {
  // All buffers count as free, so the next refill can fill every one of them.
  for (bool& d : o.done) d = true;
  if (!o.device.ops || !o.device.ops->open(o.device.self)) {
    o.device_open = false;
    return false;
  }
  o.device_open = true;
  o.device_paused = false;
  // Starting from 0 keeps note_underrun from taking a newly opened device, whose buffers are all
  // free, for one that ran dry.
  o.written_since_open = 0;
  return true;
}
void device_close(SoundOutput& o) {
  if (!o.device_open) return;
  o.device.ops->reset(o.device.self);
  o.device.ops->close(o.device.self);
  o.device_open = false;
  for (bool& d : o.done) d = true;
}
void device_write(SoundOutput& o, int h, const int16_t* samples, int32_t frames) {
  // Music is added in place, so the samples must lie in writable memory despite the const.
  if (o.music.add_music) o.music.add_music(o.music.ctx, const_cast<int16_t*>(samples), frames);
  // A refused write leaves the buffer marked as free, and a later refill uses it again.
  o.done[h] = !o.device.ops->write(o.device.self, h, samples, frames);
  ++o.buffers_written;
  ++o.written_since_open;
}
void device_pause(SoundOutput& o, bool on) {
  if (!o.device_open || o.device_paused == on) return;
  o.device_paused = on;
  o.device.ops->pause(o.device.self, on);
}

// A length of 0 marks a free channel, and o.active counts the others; the early return keeps a
// channel from being counted off twice. The data pointer is dropped together with the sound that
// holds the bytes.
void free_channel(SoundOutput& o, MixerChannel& c) {
  if (c.length == 0) return;
  c.length = 0;
  c.data = nullptr;
  c.sound.reset();
  --o.active;
}

// At most one channel holds a given sound, because sound_play updates a sound's channel instead of
// taking a second one.
MixerChannel* channel_of(SoundOutput& o, const Sound& s) {
  for (MixerChannel& c : o.channels)
    if (c.length != 0 && c.sound.same_object(s)) return &c;
  return nullptr;
}
const MixerChannel* channel_of(const SoundOutput& o, const Sound& s) {
  return channel_of(const_cast<SoundOutput&>(o), s);
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- mixing ----

// Adds one contribution, rounded, then saturates. Values that are not numbers add nothing.
inline void add_contribution(int16_t& sample, double value) {
  // In the default rounding mode halves go to the even number, so 2.5 adds 2 and 3.5 adds 4.
  const double c = std::nearbyint(value);
  if (!(c == c)) return;
  double s = double(sample) + c;
  if (s > kMixMax) s = kMixMax;
  if (s < -kMixMax) s = -kMixMax;
  sample = int16_t(s);
}

inline double sample_value(const MixerChannel& c, int64_t byte) {
  // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  if (c.bits == 8) return double((int32_t(c.data[byte]) - 128) * 256);
  return double(int16_t(uint16_t(c.data[byte] | (c.data[byte + 1] << 8))));
}

// The value one side reads at byte position `source`; false past the data.
inline bool read_side(const MixerChannel& c, double source, int side, bool interpolate, double& value) {
  const int64_t fb = c.frame_bytes;
  const int64_t within = c.channels == 2 ? side * (c.bits / 8) : 0;
  if (!interpolate) {
    const double r = std::nearbyint(source);
    if (!(r >= 0 && r < double(c.length))) return false;
    // Rounds down to a frame start so that sides and sample bytes are not mixed up: with 4-byte
    // frames, byte 10 belongs to the frame at 8. An incomplete frame at the end is not read.
    const int64_t frame = int64_t(r) / fb * fb;
    if (frame + fb > c.length) return false;
    value = sample_value(c, frame + within);
    return true;
  }
  // Splits the position into a whole frame and a fraction: byte 10 with 4-byte frames is 2.5,
  // halfway between frames 2 and 3. The last frame has no successor and is held.
  const double f = std::floor(source / double(fb));
  const int64_t frames = c.length / fb;
  if (!(f >= 0 && f < double(frames))) return false;
  const int64_t i = int64_t(f);
  const double a = sample_value(c, i * fb + within);
  if (i + 1 >= frames) {
    value = a;
    return true;
  }
  const double b = sample_value(c, (i + 1) * fb + within);
  value = a + (source / double(fb) - f) * (b - a);
  return true;
}

// Starts where the side that reads ahead meets its first frame. With length 1000, 4-byte frames
// and offset 40, a forward pass starts at -40, so the right side reads byte 0 while the left is
// silent at -80; a backward pass starts at 1036, so the left side reads byte 996.
double pass_start(const MixerChannel& c) {
  return c.step < 0 ? std::fabs(c.offset) + c.length - c.frame_bytes : -std::fabs(c.offset);
}

// Both sides must have left the data, since one may still sound after the other. A position that
// is not a number counts as outside.
bool pass_ended(const MixerChannel& c) {
  auto beyond = [&](double v) {
    const double r = std::nearbyint(v);
    return !(r >= 0 && r < double(c.length));
  };
  return beyond(c.position + c.offset) && beyond(c.position - c.offset);
}

// Mixes a channel over a whole buffer, passes and repeats included.
void mix_into_buffer(SoundOutput& o, MixerChannel& c, int16_t* out, int32_t frames) {
  bool fresh_pass = false;
  while (frames > 0) {
    const int32_t n = mix_channel(c, out, frames);
    out += 2 * n;
    frames -= n;
    // Frames left over mean the pass stopped inside the buffer; pass_ended catches one that stops
    // exactly at its end. With repeats at 2, the first end leaves 1 and starts again, and the
    // second frees the channel.
    if (frames > 0 || pass_ended(c)) {
      // A pass that cannot produce one frame from its start would repeat forever.
      if (--c.repeats < 1 || (fresh_pass && n == 0)) {
        free_channel(o, c);
        return;
      }
      c.position = pass_start(c);
      fresh_pass = true;
    } else {
      return;
    }
  }
}

// ---- direct mode ----

// The output frames of the decoded sound at its frame `f` (at 22050 Hz).
int64_t output_frame_of(const DirectPlayback& d, int64_t f) {
  return int64_t(std::nearbyint(double(f) * kWaveRate / double(d.pcm_rate)));
}

// Brings the decoded frames of the data bytes [from, from + n) into the output format.
int32_t direct_chunk_pcm(SoundOutput& o, int64_t from, int32_t n) {
  DirectPlayback& d = o.direct;
  auto frame_of_byte = [&](int64_t b) { return d.data_bytes > 0 ? b * d.pcm_frames / d.data_bytes : 0; };
  const int64_t f0 = frame_of_byte(from), f1 = frame_of_byte(from + n);
  // Both ends are rounded as absolute positions, so one chunk's end is the next one's start and no
  // output frame is lost or doubled between chunks.
  const int64_t m0 = output_frame_of(d, f0), m1 = output_frame_of(d, f1);
  const int64_t count = m1 - m0;
  o.direct_buffer.assign(size_t(count > 0 ? count : 0) * 2, 0);
  const double ratio = double(d.pcm_rate) / kWaveRate;
  const int32_t ch = d.pcm_channels;
  for (int64_t m = 0; m < count; ++m) {
    const double t = double(m0 + m) * ratio;
    int64_t i = int64_t(t);
    // Rounding can place the last output frame past the decoded data. It is then held at the last
    // frame; i and j are equal there, so the fraction has no effect.
    if (i >= d.pcm_frames) i = d.pcm_frames - 1;
    const int64_t j = i + 1 < d.pcm_frames ? i + 1 : i;
    const double frac = t - double(i);
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t c = ch == 2 ? side : 0;
      const double a = d.pcm[size_t(i * ch + c)], b = d.pcm[size_t(j * ch + c)];
      o.direct_buffer[size_t(2 * m + side)] = int16_t(std::nearbyint(a + frac * (b - a)));
    }
  }
  return int32_t(count);
}

// Decodes the current sound and opens the device; false as for a failed open.
bool direct_open(SoundOutput& o) {
  // Needs o.current to be set. Decoding runs only while d.pcm is empty, so a jump within the sound
  // can reopen the device without decoding again.
  const SoundObject& s = *o.current;
  DirectPlayback& d = o.direct;
  if (d.pcm.empty()) {
    if (s.header_size < kWaveHeaderBase || s.header_size > s.size) return false;
    DecodedWave w;
    if (!decode_wave(s.data, size_t(s.header_size), s.data + s.header_size, size_t(s.size - s.header_size), w))
      return false;
    d.pcm = std::move(w.samples);
    d.pcm_channels = w.channels;
    d.pcm_rate = w.rate;
    d.pcm_frames = int64_t(d.pcm.size()) / w.channels;
  }
  return device_open(o);
}

void start_direct(SoundOutput& o, const Sound& s, int32_t repeats) {
  o.mixer_mode = false;
  o.current = s;
  DirectPlayback& d = o.direct;
  // Clears the previous sound's samples, which direct_open would otherwise take for this sound's.
  d = DirectPlayback();
  int64_t rate = int64_t(s->channels) * s->rate / 2, block = 1024;
  // Bytes 8 to 11 of the header give the rate and bytes 24 and 25 the block, hence the demand for
  // 26 bytes. Other tags keep the estimate of half a byte per sample.
  if (s->tag >= 0x50 && s->tag <= 0x5F && s->header_size >= 26 && s->size >= 26) {
    rate = read_u32(s->data + 8);
    block = read_u16(s->data + 24);
  }
  d.bytes_per_second = int32_t(clamp(double(rate), 2, 2147483647.0));
  d.block = int32_t(block < 2 ? 2 : block);
  // The smallest number of whole blocks that reaches 16384 bytes: a block of 418 gives 40 blocks,
  // or 16720 bytes.
  d.chunk = int32_t(int64_t(d.block) * ((d.block + 16383) / d.block));
  if (!direct_open(o)) {
    o.hold_off = kHoldOffTicks;
    o.current.reset();
    o.direct = DirectPlayback();
    return;
  }
  d.time_offset = 0;
  d.repeats = repeats;
  d.position = 0;
  d.data_bytes = s->size - s->header_size;
  d.remaining = d.data_bytes;
  // A sound without data leaves nothing to queue, so the next refill stops it.
  if (d.remaining <= 0) d.remaining = d.repeats = d.data_bytes = 0;
}

// Everything queued has played and more is to come: the device ran dry.
void note_underrun(SoundOutput& o) {
  if (o.written_since_open > 0 && all_done(o)) ++o.underruns;
}

void refill_direct(SoundOutput& o) {
  DirectPlayback& d = o.direct;
  if (d.remaining <= 0 && d.repeats <= 0) {
    // All data is queued, but the device may still be playing it; closing waits for the last
    // buffer.
    if (all_done(o)) sound_stop_all(o);
    return;
  }
  note_underrun(o);
  for (int h = kOutputBuffers - 1; h >= 0 && (d.remaining > 0 || d.repeats > 0); --h) {
    if (!device_done(o, h)) continue;
    const int32_t n = d.remaining < d.chunk ? d.remaining : d.chunk;
    const int32_t frames = direct_chunk_pcm(o, d.position, n);
    d.position += n;
    d.remaining -= n;
    if (frames > 0) device_write(o, h, o.direct_buffer.data(), frames);
    // repeats counts the pass now ending, so 3 plays the data three times. It goes down only when
    // a pass has used up its data.
    if (d.remaining <= 0 && --d.repeats > 0) {
      d.position = 0;
      d.remaining = d.data_bytes;
      d.time_offset = 0;
    }
  }
}

void refill_mixer(SoundOutput& o, bool halted) {
  // While silent, zeroed buffers are still written and the channels keep their positions, so the
  // device runs on and device_write can still add music.
  const bool silent = halted || o.paused;
  note_underrun(o);
  for (int h = 0; h < kOutputBuffers && (o.active > 0 || o.music.active); ++h) {
    if (!device_done(o, h)) continue;
    int16_t* buffer = o.buffers[h];
    std::memset(buffer, 0, sizeof o.buffers[h]);
    if (!silent)
      for (MixerChannel& c : o.channels)
        if (c.length != 0) mix_into_buffer(o, c, buffer, kOutputBufferFrames);
    device_write(o, h, buffer, kOutputBufferFrames);
  }
}

}  // namespace

// ---- one channel ----

int32_t mix_channel(MixerChannel& c, int16_t* out, int32_t frames) {
  // A step of exactly one frame lands on stored frames and needs no interpolation. The return
  // value is below `frames` when both sides have run out of data; a single side that has run out
  // is just silent.
  const bool interpolate = !(c.step == c.frame_bytes || c.step == -c.frame_bytes);
  for (int32_t f = 0; f < frames; ++f) {
    double lv = 0, rv = 0;
    const bool l = read_side(c, c.position - c.offset, 0, interpolate, lv);
    const bool r = read_side(c, c.position + c.offset, 1, interpolate, rv);
    if (!l && !r) return f;
    if (l) add_contribution(out[2 * f], lv * c.left);
    if (r) add_contribution(out[2 * f + 1], rv * c.right);
    c.position += c.step;
  }
  return frames;
}

// ---- the operations ----

void sound_play(SoundOutput& o, const Sound& s, const PlayRequest& req) {
  // Requests are dropped during the wait after a failed open, so that the device is not tried
  // again at each call.
  if (o.hold_off > 0 || s->size <= 0) return;
  const int32_t repeats = req.repeats < 1 ? kEndlessRepeats : req.repeats;
  if (s->tag != kPcmTag) {
    sound_stop_all(o);
    start_direct(o, s, repeats);
    return;
  }
  if (!sound_is_plain_pcm(*s)) return;  // a layout no reader knows: nothing to play
  if (!o.mixer_mode) sound_stop_all(o);
  o.mixer_mode = true;
  o.current = s;
  sound_set_pause(o, false);

  const double b = req.balance == req.balance ? clamp(req.balance, -10, 10) : 0;
  // Balance 0 gives 0.8 on both sides, 1 gives 0.6 and 1.0, and 4 silences the left. From there on
  // the far side turns negative, which inverts its wave.
  const double left = clamp(0.8 - 0.2 * b, -1, 1), right = clamp(0.8 + 0.2 * b, -1, 1);
  const double length = s->size, fb = sound_frame_bytes(*s);
  const double bps = double(int64_t(s->rate) * s->bits / 8 * s->channels);
  const double speed = req.speed == req.speed ? req.speed : 1;
  // Data bytes per output frame: 16-bit stereo at 44100 Hz has 176400 bytes a second, so the step
  // is 8, or two frames. A negative speed plays backward.
  const double step = clamp(bps * speed * (1.0 / 22050), -length, length);
  // Moves the sides apart in time as well as in loudness: at balance 1 and step 8 the offset is
  // 0.4 * 8 * 20 = 64 bytes, or 8 output frames each way.
  const double offset = clamp((right - left) * step * 20, -length, length);
  const double start = step < 0 ? std::fabs(offset) + length - fb : -std::fabs(offset);

  int best = 0;
  double best_remaining = kEndlessRepeats;
  int32_t count = o.active;
  for (int i = 0; i < kMixerChannels; ++i) {
    // count holds the busy channels not yet visited. At 0 the channel at i is free, so it replaces
    // a busy candidate; if all are busy, the one with the fewest bytes left gives way.
    if (count <= 0) {
      if (o.channels[best].length != 0) best = i;
      break;
    }
    MixerChannel& c = o.channels[i];
    if (c.length != 0) {
      --count;
      if (c.sound.same_object(s)) {
        if (req.restart) c.position = start;
        // Without a restart the sound goes on from where it is, but a new offset or step may have
        // moved the limits.
        c.position = clamp(c.position, -std::fabs(offset), std::fabs(offset) + length - fb);
        c.offset = offset;
        c.step = step;
        c.left = left * req.volume;
        c.right = right * req.volume;
        c.repeats = repeats;
        return;
      }
      const double remaining = std::nearbyint(c.length - c.position);  // the channel's own bytes left
      if (remaining < best_remaining) {
        best = i;
        best_remaining = remaining;
      }
    } else if (best_remaining > 0) {
      best = i;
      best_remaining = 0;
    }
  }
  MixerChannel& c = o.channels[best];
  // A channel taken from another sound is already counted.
  if (c.length == 0) ++o.active;
  c.length = s->size;
  c.data = s->data;
  c.bits = s->bits;
  c.channels = s->channels;
  c.frame_bytes = sound_frame_bytes(*s);
  c.left = left * req.volume;
  c.right = right * req.volume;
  c.position = start;
  c.step = step;
  c.offset = offset;
  c.repeats = repeats;
  c.sound = s;
  if (!o.device_open && !device_open(o)) {
    c.length = 0;
    c.data = nullptr;
    c.sound.reset();
    o.active = 0;
    o.hold_off = kHoldOffTicks;
  }
}

// Closing the device first drops what is still queued. The decoded samples are freed as well, and
// the pause is lifted so that it does not carry over to the next sound.
void sound_stop_all(SoundOutput& o) {
  device_close(o);
  for (MixerChannel& c : o.channels) {
    c.length = 0;
    c.data = nullptr;
    c.sound.reset();
  }
  o.current.reset();
  o.active = 0;
  o.direct.remaining = 0;
  o.direct.repeats = 0;
  o.direct.pcm.clear();
  o.direct.pcm.shrink_to_fit();
  o.paused = false;
}

void sound_stop_one(SoundOutput& o, const Sound& s) {
  if (o.mixer_mode) {
    // Only the channel is freed; buffers already queued play on, and sound_refill closes the
    // device when nothing else is active.
    if (MixerChannel* c = channel_of(o, s)) free_channel(o, *c);
  } else if (o.current.same_object(s)) {
    sound_stop_all(o);
  }
}

void sound_set_position(SoundOutput& o, double x) {
  if (!o.device_open || o.paused) return;
  // Written this way round so that a value that is not a number also becomes 0.
  if (!(x >= 0)) x = 0;
  if (o.mixer_mode) {
    MixerChannel* c = channel_of(o, o.current);
    if (!c) return;
    const double bps = double(c->bits / 8 * c->channels) * double(o.current->rate);
    if (bps <= 0) return;
    const double duration = c->length / bps;
    double p = std::nearbyint(bps * (x < duration ? x : duration));
    if (p > c->length) p = c->length;
    c->position = p < 0 ? 0 : p;
    return;
  }
  const int32_t tag = o.current->tag;
  if (tag != 2 && tag != 85) return;
  DirectPlayback& d = o.direct;
  const double data = d.data_bytes, rate = d.bytes_per_second;
  const double seconds = x < data / rate ? x : data / rate;
  // Goes to the nearest block boundary: at 16000 bytes a second with blocks of 418, second 1 gives
  // floor(16209 / 418) = 38 blocks, or byte 15884.
  double offset = std::floor(std::nearbyint(rate * seconds + d.block / 2) / d.block) * d.block;
  offset = clamp(offset, 0, data);
  d.position = int64_t(offset);
  d.remaining = d.data_bytes - int32_t(offset);
  d.time_offset = offset / rate;
  if (d.remaining <= 0) d.remaining = d.repeats = 0;
  // Reopening drops the audio queued from the old position; sound_get_position adds time_offset to
  // what the device reports.
  device_close(o);
  if (!direct_open(o)) o.device_open = false;
}

double sound_get_position(SoundOutput& o) {
  if (!o.device_open) return 0;
  if (o.mixer_mode) {
    const MixerChannel* c = channel_of(o, o.current);
    if (!c) return 0;
    const double bps = double(c->bits / 8 * c->channels) * double(o.current->rate);
    if (bps <= 0) return 0;
    // The position can lie outside the data because of the balance offset, hence the clamp.
    return clamp(std::nearbyint(c->position), 0, c->length) / bps;
  }
  return double(o.device.ops->position(o.device.self)) / kWaveRate + o.direct.time_offset;
}

void sound_set_pause(SoundOutput& o, bool on) {
  if (!o.device_open || o.paused == on) return;
  o.paused = on;
  // Music shares the device: while it plays, the sounds hold but the device runs.
  device_pause(o, on && !(o.music.active && o.mixer_mode));
}

// True for as long as the device is open, so also during a pause, with music alone, or while the
// last buffers play out.
bool sound_is_playing(const SoundOutput& o) { return o.device_open; }

bool sound_is_playing(const SoundOutput& o, const Sound& s) {
  if (!o.device_open) return false;
  // A mixed sound counts as ended once its last frames are mixed, even if they are still queued.
  if (o.mixer_mode) return o.active > 0 && channel_of(o, s) != nullptr;
  return o.current.same_object(s);
}

void sound_refill(SoundOutput& o, bool halted) {
  // Goes on below 0, where it has no effect, and stops at the minimum so that it cannot overflow.
  if (o.hold_off > INT32_MIN) --o.hold_off;
  if (o.device_open) o.device.ops->service(o.device.self);
  // Paused sounds hold; music keeps the device running in mixer mode only.
  if (o.paused && !(o.music.active && o.mixer_mode)) return;
  if (o.music.active) {
    // A device paused before the music began must run again; music can also open the device with
    // no sound playing.
    device_pause(o, false);
    if (!o.device_open && o.hold_off <= 0) {
      o.mixer_mode = true;
      if (!device_open(o)) {
        o.hold_off = kHoldOffTicks;
        return;
      }
    }
  }
  if (!o.device_open) return;
  if (!o.mixer_mode) {
    refill_direct(o);
    return;
  }
  if (o.active > 0 || o.music.active) refill_mixer(o, halted);
  else if (all_done(o)) sound_stop_all(o);
}

}  // namespace velmo

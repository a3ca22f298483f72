#include "sound/midi_file.hpp"

#include <algorithm>
#include <cstring>

namespace velmo {
namespace {

using u128 = unsigned __int128;

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note: 120 beats a minute
// Far beyond any piece (about 292 000 years), and safe to add small times to.
constexpr int64_t kMaxUs = INT64_MAX / 4;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reads a variable-length quantity of at most 4 bytes; false when it runs past `end`.
bool read_vlq(const uint8_t* p, size_t end, size_t& pos, uint32_t& value) {
  value = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos >= end) return false;
    const uint8_t b = p[pos++];
    value = value << 7 | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return false;  // a fifth byte would be needed
}

// An event of one track before the tracks are merged: its time in ticks.
struct TrackEvent {
  uint64_t tick;
  MidiEvent ev;      // us not yet known
  uint32_t tempo;    // non-zero: a tempo change, not heard
};

// The events of one track, up to its end mark or the first malformed event. Returns the
// tick of the last event read.
uint64_t read_track(const uint8_t* p, size_t start, size_t end, std::vector<TrackEvent>& out,
                    std::vector<uint8_t>& sysex) {
  size_t pos = start;
  uint64_t tick = 0;
  uint8_t running = 0;
  while (pos < end && out.size() < kMidiMaxEvents) {
    uint32_t delta;
    if (!read_vlq(p, end, pos, delta) || pos >= end) break;
    const uint64_t at = tick + delta;
    uint8_t b = p[pos];
    if (b == 0xFF) {  // meta event
      ++pos;
      uint32_t n;
      if (pos >= end) break;
      const uint8_t type = p[pos++];
      if (!read_vlq(p, end, pos, n) || n > end - pos) break;
      tick = at;
      running = 0;
      if (type == 0x2F) break;  // end of track
      if (type == 0x51 && n >= 3) {
        const uint32_t tempo = uint32_t(p[pos]) << 16 | uint32_t(p[pos + 1]) << 8 | p[pos + 2];
        out.push_back({at, {}, tempo ? tempo : 1});
      }
      pos += n;
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {  // system exclusive, or an escaped message
      ++pos;
      uint32_t n;
      if (!read_vlq(p, end, pos, n) || n > end - pos) break;
      tick = at;
      running = 0;
      MidiEvent ev;
      ev.status = b;
      ev.sysex_at = uint32_t(sysex.size());
      if (b == 0xF0) sysex.push_back(0xF0);
      sysex.insert(sysex.end(), p + pos, p + pos + n);
      ev.sysex_size = uint32_t(sysex.size()) - ev.sysex_at;
      out.push_back({at, ev, 0});
      pos += n;
      continue;
    }
    uint8_t status;
    if (b & 0x80) {
      if (b > 0xEF) break;  // system messages other than the above do not belong in a file
      status = b;
      ++pos;
    } else {
      if (!running) break;  // data without a status
      status = running;
    }
    const int count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (size_t(count) > end - pos) break;
    uint8_t d[2] = {0, 0};
    bool bad = false;
    for (int k = 0; k < count; ++k) {
      d[k] = p[pos + size_t(k)];
      bad |= (d[k] & 0x80) != 0;
    }
    if (bad) break;
    pos += size_t(count);
    running = status;
    tick = at;
    MidiEvent ev;
    ev.status = status;
    ev.data1 = d[0];
    ev.data2 = d[1];
    out.push_back({at, ev, 0});
  }
  return tick;
}

// Ticks to microseconds through the tempo map, walked in time order.
struct TimeLine {
  int division = 96;
  bool smpte = false;
  // SMPTE: microseconds per tick = 1e6 * scale_den / (scale_num); PPQ: the tempo map.
  uint64_t smpte_num = 0, smpte_den = 1;
  uint64_t tempo_tick = 0;             // tick of the last tempo change
  u128 base = 0;          // microseconds x division at tempo_tick
  uint32_t tempo = kDefaultTempo;

  int64_t clamp(u128 us) const { return us > u128(kMaxUs) ? kMaxUs : int64_t(us); }

  int64_t us_at(uint64_t tick) const {
    if (smpte) return clamp(u128(tick) * smpte_num / smpte_den);
    const u128 num = base + u128(tick - tempo_tick) * tempo;
    return clamp(num / unsigned(division));
  }
  void set_tempo(uint64_t tick, uint32_t t) {
    if (smpte) return;  // SMPTE time does not follow the tempo
    base += u128(tick - tempo_tick) * tempo;
    tempo_tick = tick;
    tempo = t;
  }
};

}  // namespace

bool midi_check(const uint8_t* bytes, size_t size, MidiHeader* header) {
  if (!bytes || size < 14 || std::memcmp(bytes, "MThd", 4) != 0) return false;
  const uint32_t hlen = be32(bytes + 4);
  if (hlen < 6 || hlen > size - 8) return false;
  MidiHeader h;
  h.format = be16(bytes + 8);
  h.tracks = be16(bytes + 10);
  h.division = be16(bytes + 12);
  if (h.format > 2 || h.tracks < 1 || h.division == 0) return false;
  if (h.division & 0x8000) {
    const int fps = -int(int8_t(h.division >> 8));
    if (fps <= 0 || (h.division & 0xFF) == 0) return false;
  }
  size_t pos = 8 + size_t(hlen);
  while (int(h.track_spans.size()) < h.tracks) {
    if (size - pos < 8) return false;
    const uint32_t n = be32(bytes + pos + 4);
    if (n > size - pos - 8) return false;
    if (std::memcmp(bytes + pos, "MTrk", 4) == 0) h.track_spans.emplace_back(pos + 8, size_t(n));
    pos += 8 + size_t(n);
  }
  if (header) *header = std::move(h);
  return true;
}

bool midi_read(const uint8_t* bytes, size_t size, MidiPiece& out) {
  out = MidiPiece{};
  MidiHeader h;
  if (!midi_check(bytes, size, &h)) return false;

  std::vector<TrackEvent> all;
  uint64_t last_tick = 0;
  for (const auto& [at, n] : h.track_spans) last_tick = std::max(last_tick, read_track(bytes, at, at + n, all, out.sysex));
  // Events of one time keep the order of their tracks, and their order within a track.
  std::stable_sort(all.begin(), all.end(), [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });

  TimeLine t;
  if (h.division & 0x8000) {
    const int fps = -int(int8_t(h.division >> 8));
    const unsigned per_frame = unsigned(h.division & 0xFF);
    t.smpte = true;
    // 29 stands for 29.97 frames a second (drop-frame time code).
    t.smpte_num = fps == 29 ? 100000000u : 1000000u;
    t.smpte_den = (fps == 29 ? 2997u : unsigned(fps)) * per_frame;
  } else {
    t.division = h.division;
  }
  out.events.reserve(all.size());
  for (const TrackEvent& te : all) {
    if (te.tempo) {
      t.set_tempo(te.tick, te.tempo);
      continue;
    }
    MidiEvent ev = te.ev;
    ev.us = t.us_at(te.tick);
    out.events.push_back(ev);
  }
  out.length_us = t.us_at(last_tick);
  return true;
}

}  // namespace velmo

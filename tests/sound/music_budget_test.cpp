// Heavy tunes (many events at one time) against a synthesizer that counts what it is
// handed: every block of sound gets at most its budget of events, the rest waits or, for
// notes far too late, is left out; ordinary tunes are not touched by the budget. The
// tunes are the shapes of bench/heavy_tunes.py, made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sound/midi_file.hpp"
#include "sound/music_sequencer.hpp"

namespace velmo {
namespace {

using Bytes = std::vector<uint8_t>;

void be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
Bytes smf(const std::vector<Bytes>& tracks) {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(tracks.size() > 1), uint8_t(tracks.size() >> 8),
             uint8_t(tracks.size()), 0, 96};
  for (const Bytes& t : tracks) {
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    be32(b, uint32_t(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}
void add(Bytes& t, std::initializer_list<uint8_t> bytes) { t.insert(t.end(), bytes); }
const std::initializer_list<uint8_t> kEnd = {0x00, 0xFF, 0x2F, 0x00};
// Eight seconds later (16 beats of 96 ticks), a note-off that gives the piece its length.
const std::initializer_list<uint8_t> kRest = {0x8C, 0x00, 0x80, 60, 0};

// 100,000 note-ons at time 0 on every channel, then their note-offs at time 0.
Bytes pairs() {
  Bytes t;
  for (int i = 0; i < 100000; ++i) add(t, {0, uint8_t(0x90 | i % 16), uint8_t(i % 128), 100});
  for (int i = 0; i < 100000; ++i) add(t, {0, uint8_t(0x80 | i % 16), uint8_t(i % 128), 0});
  add(t, kRest);
  add(t, kEnd);
  return smf({t});
}
// 20,000 General MIDI resets at time 0, then a program change and a note.
Bytes resets() {
  Bytes t;
  for (int i = 0; i < 20000; ++i) add(t, {0, 0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  add(t, {0, 0xC0, 7, 0, 0x90, 60, 100});
  add(t, kRest);
  add(t, kEnd);
  return smf({t});
}
// 65,535 tracks of one note each, all at time 0.
Bytes tracks() {
  Bytes one = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
  add(one, kEnd);
  std::vector<Bytes> all(65535, one);
  all[0].insert(all[0].end() - 4, kRest.begin(), kRest.end());
  return smf(all);
}

// Counts what it is handed, per block of sound.
struct Counter {
  int64_t cost = 0;       // in the current block
  int64_t worst = 0;      // the largest of any block
  int64_t note_ons = 0, note_offs = 0, others = 0, sysex = 0;
  std::vector<std::pair<uint8_t, uint8_t>> first;  // the first messages, status and data 1
};
Counter* g_count = nullptr;
constexpr MidiSynthOps kCounting = {
    [](void*, uint8_t st, uint8_t d1, uint8_t d2) {
      ++g_count->cost;
      if (g_count->first.size() < 4) g_count->first.push_back({st, d1});
      if ((st & 0xF0) == 0x90 && d2 != 0) ++g_count->note_ons;
      else if ((st & 0xF0) == 0x80 || (st & 0xF0) == 0x90) ++g_count->note_offs;
      else ++g_count->others;
    },
    [](void*, const uint8_t*, size_t) {
      g_count->cost += kMidiSysexCost;
      ++g_count->sysex;
    },
    [](void*) {},
    [](void*) {},
    [](void*, int16_t*, int) {},
    [](void*) {},
};

struct Played {
  Counter count;
  int64_t blocks = 0;
  bool ended = false;
};

// Plays `bytes` to its end in blocks of `frames`, or for at most `limit` blocks.
Played play(const Bytes& bytes, int frames, int64_t limit = 1 << 20, int64_t seek_ms = -1) {
  char path[] = "/tmp/velmo_heavy_XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
  Played p;
  g_count = &p.count;
  Sequencer s = make_midi_sequencer(MidiSynth{&p, &kCounting}, SequencerClock{});
  int64_t length = 0;
  EXPECT_TRUE(s.ops->open(s.self, path, length));
  if (seek_ms >= 0) s.ops->seek(s.self, seek_ms);
  p.count.worst = p.count.cost;
  s.ops->play(s.self);
  std::vector<int16_t> buf(size_t(2 * frames));
  while (!p.ended && p.blocks < limit) {
    p.count.cost = 0;
    s.ops->render(s.self, buf.data(), frames);
    p.count.worst = std::max(p.count.worst, p.count.cost);
    p.ended = s.ops->take_end(s.self);
    ++p.blocks;
  }
  s.ops->destroy(s.self);
  ::unlink(path);
  return p;
}

constexpr int kTick = 1213;   // frames of one 55 ms tick
constexpr int kBuffer = 4096;  // a mixer buffer

TEST(MusicBudget, HeavyTunesAreHandedOverWithinTheBudgetOfEachBlock) {
  const Bytes tunes[] = {pairs(), resets(), tracks()};
  for (const Bytes& tune : tunes) {
    for (int frames : {kTick, kBuffer}) {
      const Played p = play(tune, frames);
      EXPECT_TRUE(p.ended);
      // A block's budget: what its frames earn, with at most four ticks saved up.
      const int64_t budget = std::min<int64_t>(4 * kMidiEventsPerTick,
                                               kMidiEventsPerTick + int64_t(frames) * kMidiEventsPerTick / kTick + 1);
      EXPECT_LE(p.count.worst, budget) << tune.size() << " bytes in blocks of " << frames;
      EXPECT_GT(p.count.worst, kMidiEventsPerTick / 2) << "the budget is used";
    }
  }
}

TEST(MusicBudget, WhatDoesNotFitWaitsAndWhatComesTooLateIsLeftOut) {
  // 100,000 pairs: the first notes sound; the others' turn comes too late and they are
  // left out, and with them their releases: every note handed over is released.
  const Played p = play(pairs(), kTick);
  EXPECT_GT(p.count.note_ons, kMidiEventsPerTick);
  EXPECT_LT(p.count.note_ons, 20000);
  EXPECT_EQ(p.count.note_offs, p.count.note_ons);
  // 65,535 tracks: the same.
  const Played t = play(tracks(), kTick);
  EXPECT_GT(t.count.note_ons, kMidiEventsPerTick);
  EXPECT_LT(t.count.note_ons, 20000);
  EXPECT_EQ(t.count.note_offs, t.count.note_ons);
  // 20,000 resets: a few hundred are handed over during the first half second, the rest
  // is too late.
  const Played r = play(resets(), kTick);
  EXPECT_GT(r.count.sysex, kMidiEventsPerTick / kMidiSysexCost);
  EXPECT_LT(r.count.sysex, 1000);
  // A seek into the resets replays only the latest of the set-up: the program change and
  // the resets before it that fit.
  const Played q = play(resets(), kTick, 1, 100);
  EXPECT_EQ(q.count.others, 1);
  EXPECT_EQ(q.count.sysex, (kMidiRestoreBudget - 1) / kMidiSysexCost);
  EXPECT_LE(q.count.worst, kMidiRestoreBudget);
}

TEST(MusicBudget, AnOrdinaryTuneIsHandedOverEventForEventOnTime) {
  // Four-note chords on all 16 channels, 64 notes starting together every quarter of a
  // second (more than any tune played by hand): every event is handed over.
  Bytes t;
  for (int c = 0; c < 16; ++c) add(t, {0, uint8_t(0xC0 | c), uint8_t(c)});
  for (int beat = 0; beat < 64; ++beat)
    for (int on = 1; on >= 0; --on)
      for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 4; ++k)
          add(t, {uint8_t(c == 0 && k == 0 && on == 0 ? 48 : 0), uint8_t((on ? 0x90 : 0x80) | c),
                  uint8_t(48 + 4 * k + c), uint8_t(on ? 90 : 0)});
  add(t, kEnd);
  const Played p = play(smf({t}), kTick);
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(p.count.note_ons, 64 * 16 * 4);
  EXPECT_EQ(p.count.note_offs, 64 * 16 * 4);
  EXPECT_EQ(p.count.others, 16);
  EXPECT_LT(p.count.worst, kMidiEventsPerTick);
}

}  // namespace
}  // namespace velmo

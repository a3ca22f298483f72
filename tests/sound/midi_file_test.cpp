/*
 * Builds small MIDI files in memory and checks what midi_check and midi_read make of them. The
 * helpers nest: event bytes go into track, track and header wrap their bodies through chunk, and
 * cat joins the pieces into one file image. midi_check gives a yes or no on the framing, while
 * midi_read fills a MidiPiece with a single list of events timed in microseconds, the bytes of
 * system-exclusive messages and the total length. The reading tests assert success before they
 * look into the piece.
 */
#include "sound/midi_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, highest first, as MIDI files store their numbers; be(96, 2) gives
// 0x00 0x60.
Bytes be(uint64_t v, int n) {
  Bytes b;
  for (int k = n - 1; k >= 0; --k) b.push_back(uint8_t(v >> (8 * k)));
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The length field always matches the body, so cases with a wrong length spell out their bytes by
// hand. No padding follows an odd body, which means the next chunk starts right after it.
Bytes chunk(const char* kind, const Bytes& body) { return cat({Bytes(kind, kind + 4), be(uint32_t(body.size()), 4), body}); }
// The track count is written as given and not checked against the tracks that follow, which lets a
// case promise more than it holds.
Bytes header(int format, int tracks, int division) {
  return chunk("MThd", cat({be(uint32_t(format), 2), be(uint32_t(tracks), 2), be(uint32_t(division), 2)}));
}
// Like tempo, this carries no delta time; the caller puts one in front. It must stay defined above
// kOneBeat, which copies it during static initialization.
const Bytes kEnd = {0xFF, 0x2F, 0x00};
Bytes tempo(uint32_t us) { return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}; }
Bytes track(std::initializer_list<Bytes> events) { return chunk("MTrk", cat(events)); }

// A note of one beat at 96 ticks a beat.
const Bytes kOneBeat = track({{0x00, 0x90, 60, 100}, {0x60, 0x80, 60, 0}, {0x00}, kEnd});

TEST(MidiFile, CheckFrames) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  // A division with its top bit set is SMPTE time: the high byte is the negative frame rate and
  // the low byte the ticks per frame. 0xE728 is thus -25 and 40, and 0xE700 leaves no ticks to
  // divide by.
  const Case cases[] = {
      {"one track", cat({header(0, 1, 96), kOneBeat}), true},
      {"empty", {}, false},
      {"no MThd", cat({chunk("RIFF", be(0, 6)), kOneBeat}), false},
      {"header of 5 bytes", cat({chunk("MThd", {0, 0, 0, 1, 0}), kOneBeat}), false},
      {"longer header kept", cat({chunk("MThd", {0, 0, 0, 1, 0, 96, 7, 7}), kOneBeat}), true},
      {"format 3", cat({header(3, 1, 96), kOneBeat}), false},
      {"no tracks", header(0, 0, 96), false},
      {"division 0", cat({header(0, 1, 0), kOneBeat}), false},
      {"SMPTE 25 x 40", cat({header(0, 1, 0xE728), kOneBeat}), true},
      {"SMPTE of 0 ticks a frame", cat({header(0, 1, 0xE700), kOneBeat}), false},
      {"track counted but missing", cat({header(1, 2, 96), kOneBeat}), false},
      {"track past the end", cat({header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0xFF}}), false},
      {"foreign chunk skipped", cat({header(0, 1, 96), chunk("XFIH", {1, 2, 3}), kOneBeat}), true},
      {"header length beyond the bytes", Bytes{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1, 0, 96}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(midi_check(c.bytes.data(), c.bytes.size()), c.ok) << c.name;
}

TEST(MidiFile, LengthFollowsTheTempoMap) {
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t ms;
  };
  // Without a tempo event a beat lasts 500000 us. Deltas hold 7 bits a byte: 0x81 0x40 is 128 + 64
  // = 192 ticks, or two beats, and 0x82 0x20 is 288. The third beat there runs at 1000000 us,
  // giving 1000 + 1000 ms. For 29.97 frames, 30 frames last 30 * 1001 / 30000 s, or 1001 ms.
  const Case cases[] = {
      {"one beat at 120", cat({header(0, 1, 96), kOneBeat}), 500},
      {"one beat at 60", cat({header(0, 1, 96), track({{0x00}, tempo(1000000), {0x60}, kEnd})}), 1000},
      // Two beats at 120, then the tempo halves for one more beat.
      {"tempo change in track 0 governs track 1",
       cat({header(1, 2, 96), track({{0x00}, tempo(500000), {0x81, 0x40}, tempo(1000000), {0x00}, kEnd}),
            track({{0x00, 0x90, 60, 100}, {0x82, 0x20, 0x80, 60, 0}, {0x00}, kEnd})}),
       2000},
      {"the longest track counts", cat({header(1, 2, 96), kOneBeat, track({{0x83, 0x00}, kEnd})}), 2000},
      {"SMPTE 25 frames of 40 ticks: 1 ms a tick", cat({header(0, 1, 0xE728), track({{0x87, 0x68}, kEnd})}), 1000},
      {"SMPTE 29.97", cat({header(0, 1, 0xE301), track({{0x1E}, kEnd})}), 1001},
      {"a track without its end mark", cat({header(0, 1, 96), track({{0x60, 0x90, 60, 1}})}), 500},
      // The bad status ends the track: the event after it never counts.
      {"a malformed event ends its track", cat({header(0, 1, 96), track({{0x60, 0x90, 60, 1}, {0x60, 0xF3, 0}, {0x60}, kEnd})}), 500},
      {"no events", cat({header(0, 1, 96), track({})}), 0},
  };
  for (const Case& c : cases) {
    MidiPiece p;
    // Damage inside a track is not a failed read: the piece keeps what came before it.
    ASSERT_TRUE(midi_read(c.bytes.data(), c.bytes.size(), p)) << c.name;
    EXPECT_EQ(midi_ms(p.length_us), c.ms) << c.name;
  }
}

TEST(MidiFile, EventsMergeInTimeThenTrackOrder) {
  // Track 0: a program change at 0 and a note at 1 beat; track 1: a note at 0 and one at
  // 1 beat with running status, and a system-exclusive message.
  const Bytes bytes = cat({header(1, 2, 96), track({{0x00, 0xC0, 5}, {0x60, 0x90, 60, 100}, {0x00}, kEnd}),
                           track({{0x00, 0x91, 62, 90}, {0x60, 64, 80}, {0x00, 0xF0, 0x02, 0x7E, 0xF7}, {0x00}, kEnd})});
  MidiPiece p;
  ASSERT_TRUE(midi_read(bytes.data(), bytes.size(), p));
  struct Want {
    int64_t us;
    uint8_t status, d1;
  };
  // At 500000 us track 0 comes before track 1, and track 1 keeps its own file order. The 0x91 of
  // the fourth entry comes from running status. End marks are not stored as events.
  const Want want[] = {{0, 0xC0, 5}, {0, 0x91, 62}, {500000, 0x90, 60}, {500000, 0x91, 64}, {500000, 0xF0, 0}};
  ASSERT_EQ(p.events.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); ++k) {
    EXPECT_EQ(p.events[k].us, want[k].us) << k;
    EXPECT_EQ(p.events[k].status, want[k].status) << k;
    if (want[k].status != 0xF0) {
      EXPECT_EQ(p.events[k].data1, want[k].d1) << k;
    }
  }
  // The stored message starts with its 0xF0 status, but the length byte 0x02 from the file is left
  // out.
  const MidiEvent& sx = p.events.back();
  EXPECT_EQ(Bytes(p.sysex.begin() + sx.sysex_at, p.sysex.begin() + sx.sysex_at + sx.sysex_size),
            (Bytes{0xF0, 0x7E, 0xF7}));
}

TEST(MidiFile, HugeDeltasSaturateInsteadOfOverflowing) {
  // Many maximal deltas at the slowest tempo and a division of 1.
  Bytes body = tempo(0xFFFFFF);
  // Each delta is 268435455 ticks of 16777215 us, just under 2^52 us, so the bound of 2^60 below
  // is passed at the 257th note.
  for (int k = 0; k < 2000; ++k) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1});
  const Bytes bytes = cat({header(0, 1, 1), chunk("MTrk", cat({{0x00}, body}))});
  MidiPiece p;
  ASSERT_TRUE(midi_read(bytes.data(), bytes.size(), p));
  EXPECT_GT(p.length_us, int64_t(1) << 60);
  // A time that wrapped to a negative value would break this order.
  for (size_t k = 1; k < p.events.size(); ++k) ASSERT_LE(p.events[k - 1].us, p.events[k].us);
}

TEST(MidiFile, APieceHoldsAtMostItsCeilingOfEvents) {
  // Two tracks of 600,000 events each (running status, a tick apart): the first is read
  // whole, the second up to the ceiling; the length is that of the last event read.
  Bytes a = {0x00, 0x90, 60, 100};
  Bytes b = {0x00, 0x90, 61, 100};
  for (int k = 1; k < 600000; ++k) {
    a.insert(a.end(), {0x01, 60, uint8_t(k % 2 ? 0 : 100)});
    b.insert(b.end(), {0x01, 61, uint8_t(k % 2 ? 0 : 100)});
  }
  const Bytes bytes = cat({header(1, 2, 96), chunk("MTrk", a), chunk("MTrk", b)});
  MidiPiece p;
  ASSERT_TRUE(midi_read(bytes.data(), bytes.size(), p));
  ASSERT_EQ(p.events.size(), kMidiMaxEvents);
  size_t second = 0;
  // The note number tells the tracks apart, 60 in the first and 61 in the second.
  for (const MidiEvent& ev : p.events) second += ev.data1 == 61;
  EXPECT_EQ(second, kMidiMaxEvents - 600000);
  // The first track ends at tick 599999, later than the cut second track. The product needs 64
  // bits: 299999500000 / 96 is 3124994791 us after truncation.
  EXPECT_EQ(p.length_us, int64_t(599999) * 500000 / 96);
}

}  // namespace
}  // namespace velmo

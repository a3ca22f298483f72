// A CD drive with a disc that exists only in memory, for headless runs. It behaves as a
// drive does: tracks follow a lead-in of 2 s, play runs on by the clock to the end of the
// disc, a seek leaves the drive stopped at the new place, and the door can open.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/cd_audio.hpp"

namespace velmo {
namespace {

// Positions are counted from the start of the lead-in, so track 1 starts here: the disc "10,20"
// has tracks at 2000 and 12000 and ends at 32000.
constexpr int64_t kLeadInMs = 2000;

// Nothing moves the disc in the background. While it plays, the place is worked out on demand from
// `pos`, `since` and the clock, so code that needs the place then has to call current() and not
// read `pos`.
struct FakeCd {
  CdClock clock;
  // Both have one entry per track, track n at index n - 1, and the starts ascend.
  std::vector<int64_t> starts, lengths;  // per track, ms
  bool has_disc = true;
  bool door_open = false;
  // How long before a track's start op_track_position() already names that track; 0 switches at
  // the start itself.
  int64_t early_ms = 0;
  CdMode mode = CdMode::stopped;
  int64_t pos = kLeadInMs;   // while playing: the position at `since`
  int64_t since = 0;

  // Without a clock function the time stays at 0, so a playing disc stands still.
  int64_t now() const { return clock.now_ms ? clock.now_ms(clock.ctx) : 0; }
  int64_t end() const { return starts.empty() ? kLeadInMs : starts.back() + lengths.back(); }
  // An operation that needs the disc checks this first; the starts it then reads with front() or
  // back() are sure to exist.
  bool ready() const { return has_disc && !door_open && !starts.empty(); }

  // Brings a playing disc's position up to date; it stops at the end of the disc.
  int64_t current() {
    if (mode != CdMode::playing) return pos;
    // With `pos` 2000, `since` 500 and a clock at 1500 the disc is at 3000. A clock that went back
    // counts as no time passed.
    int64_t p = pos + std::max<int64_t>(now() - since, 0);
    // The end is noticed only when somebody asks, so `mode` can still say playing after the disc
    // has run out until this has been called.
    if (p >= end()) {
      p = end();
      mode = CdMode::stopped;
      pos = p;
    }
    return p;
  }
  // A resting disc may lie anywhere from 0, inside the lead-in, to the very end.
  void stand(int64_t p, CdMode m) {
    pos = std::clamp(p, int64_t{0}, end());
    mode = m;
  }
  void start(int64_t p) {
    // Playing begins at the first track at the earliest and 1 ms before the end at the latest, so
    // that there is something left to play. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp does not allow.
    pos = std::clamp(p, kLeadInMs, std::max(end() - 1, kLeadInMs));
    since = now();
    mode = CdMode::playing;
  }
  // Picks the last track that starts at or before the position. With starts 2000 and 12000, 12000
  // gives track 2, and 1500, in the lead-in, gives track 1.
  int track_at(int64_t p) const {
    int t = 1;
    for (size_t k = 0; k < starts.size(); ++k)
      if (p >= starts[k]) t = int(k) + 1;
    return t;
  }
};

FakeCd& of(void* self) { return *static_cast<FakeCd*>(self); }

bool op_open(void*) { return true; }
void op_close(void*) {}

CdMode op_mode(void* self) {
  FakeCd& c = of(self);
  if (c.door_open) return CdMode::open;
  if (!c.ready()) return CdMode::not_ready;
  // Called for its effect on `mode`: a disc that has reached its end has to report stopped.
  c.current();
  return c.mode;
}

bool op_position(void* self, int64_t& ms) {
  FakeCd& c = of(self);
  if (!c.ready()) return false;
  ms = c.current();
  return true;
}

bool op_track_position(void* self, CdTrackTime& out) {
  FakeCd& c = of(self);
  if (!c.ready()) return false;
  const int64_t p = c.current();
  const int t = c.track_at(p);
  // In the lead-in the position is before track 1, and the time is held at 0.
  const int64_t rel = std::max<int64_t>(p - c.starts[size_t(t - 1)], 0);
  // A drive that names the next track early keeps counting the time of the current one.
  const bool early = t < int(c.starts.size()) && p >= c.starts[size_t(t)] - c.early_ms;
  // With starts 2000 and 12000 and 500 ms early, position 11600 reports track 2, but the time is
  // that of track 1: 9600 ms, so 0 minutes, 9 seconds and 45 frames.
  out.track = early ? t + 1 : t;
  out.minutes = int(rel / 60000);
  out.seconds = int(rel / 1000 % 60);
  // There are 75 frames to a second; rounding down keeps the result from 0 to 74.
  out.frames = int(rel % 1000 * 75 / 1000);
  return true;
}

bool op_media_start(void* self, int64_t& ms) {
  if (!of(self).ready()) return false;
  ms = of(self).starts.front();
  return true;
}
bool op_media_length(void* self, int64_t& ms) {
  FakeCd& c = of(self);
  if (!c.ready()) return false;
  // The lead-in is left out, so this is the sum of the track lengths and not the end position.
  ms = c.end() - c.starts.front();
  return true;
}
bool op_track_count(void* self, int& n) {
  if (!of(self).ready()) return false;
  n = int(of(self).starts.size());
  return true;
}
bool op_track_start(void* self, int track, int64_t& ms) {
  FakeCd& c = of(self);
  // Track numbers count from 1; one outside the disc fails and leaves `ms` as it was.
  if (!c.ready() || track < 1 || track > int(c.starts.size())) return false;
  ms = c.starts[size_t(track - 1)];
  return true;
}
bool op_track_length(void* self, int track, int64_t& ms) {
  FakeCd& c = of(self);
  if (!c.ready() || track < 1 || track > int(c.starts.size())) return false;
  ms = c.lengths[size_t(track - 1)];
  return true;
}

bool op_play(void* self, int64_t ms) {
  FakeCd& c = of(self);
  if (!c.ready()) return false;
  c.start(ms);
  return true;
}
bool op_resume(void* self) {
  FakeCd& c = of(self);
  // A stopped disc can be resumed as well as a paused one, and goes on from where it stands.
  if (!c.ready() || c.mode == CdMode::playing) return false;
  c.start(c.pos);
  return true;
}
bool op_seek(void* self, int64_t ms) {
  FakeCd& c = of(self);
  if (!c.ready()) return false;
  c.stand(ms, CdMode::stopped);
  return true;
}
bool op_pause(void* self) {
  FakeCd& c = of(self);
  if (!c.ready() || c.mode != CdMode::playing) return false;
  // current() has to run before the mode changes, because it adds the time played only while the
  // mode is playing.
  c.stand(c.current(), CdMode::paused);
  return true;
}
bool op_stop(void* self) {
  FakeCd& c = of(self);
  if (!c.ready()) return false;
  c.stand(c.current(), CdMode::stopped);
  return true;
}
bool op_set_door(void* self, bool open) {
  FakeCd& c = of(self);
  // Only a real change of the door moves the disc: opening puts it at 0, closing at the first
  // track. Closing a door that is already closed does not disturb playback.
  if (open && !c.door_open) c.stand(0, CdMode::stopped);
  if (!open && c.door_open) c.stand(kLeadInMs, CdMode::stopped);
  c.door_open = open;
  return true;
}
void op_destroy(void* self) { delete static_cast<FakeCd*>(self); }

// Entries are matched to the fields of CdOps by position, so their order has to follow its
// declaration.
constexpr CdOps kOps = {op_open,         op_close,      op_mode,        op_position,       op_track_position,
                        op_media_start,  op_media_length, op_track_count, op_track_start,  op_track_length,
                        op_play,         op_resume,     op_seek,        op_pause,          op_stop,
                        op_set_door,     op_destroy};

bool parse_number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // The whole string has to be used up, which refuses "12x"; the finite test refuses "inf" and
  // "nan", which strtod accepts.
  return end == s.c_str() + s.size() && std::isfinite(out);
}

// Returns at least one part, even for an empty string, so callers may read parts[0] unchecked.
// Empty parts are kept: "a;" gives "a" and "".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    const size_t k = s.find(sep, at);
    std::string part = s.substr(at, k == std::string::npos ? std::string::npos : k - at);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    parts.push_back(part);
    if (k == std::string::npos) return parts;
    at = k + 1;
  }
}

}  // namespace

// On failure `error` is set and `out` is left alone. On success `out` carries the drive, which
// op_destroy() frees.
bool make_fake_cd_drive(const std::string& desc, CdClock clock, CdDrive& out, std::string& error) {
  auto* c = new FakeCd;
  c->clock = clock;
  const std::vector<std::string> parts = split(desc, ';');
  bool ok = true;
  if (parts[0] == "none") {
    // With no tracks and no disc, ready() stays false; the options after the first ';' are still
    // read.
    c->has_disc = false;
  } else {
    int64_t at = kLeadInMs;
    for (const std::string& t : split(parts[0], ',')) {
      double seconds = 0;
      if (!parse_number(t, seconds) || seconds <= 0 || seconds > 4800) {
        error = "a track length in the disc \"" + desc + "\" is not a number of seconds from 0 to 4800: '" + t + "'";
        ok = false;
        break;
      }
      const int64_t ms = int64_t(std::llround(seconds * 1000));
      // Each track starts where the one before it ended, so there are no gaps: 10 s and 20 s give
      // starts 2000 and 12000.
      c->starts.push_back(at);
      c->lengths.push_back(ms);
      at += ms;
    }
    if (ok && c->starts.size() > 99) {
      error = "a disc holds at most 99 tracks";
      ok = false;
    }
  }
  // The first part was the disc itself; the rest are options in any order. An empty one, as after
  // a trailing ';', is an error.
  for (size_t k = 1; ok && k < parts.size(); ++k) {
    double v = 0;
    if (parts[k] == "open") c->door_open = true;
    else if (parts[k].rfind("early=", 0) == 0 && parse_number(parts[k].substr(6), v) && v >= 0 && v < 1e7)
      c->early_ms = int64_t(v);
    else {
      error = "unknown part of the disc \"" + desc + "\": '" + parts[k] + "' (expected early=MS or open)";
      ok = false;
    }
  }
  if (!ok) {
    delete c;
    return false;
  }
  out = CdDrive{c, &kOps};
  return true;
}

}  // namespace velmo

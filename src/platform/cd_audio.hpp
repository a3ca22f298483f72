// The audio CD in the computer's drive. Positions are milliseconds from the very start of
// the disc's time line (00:00:00, before the lead-in of about 2 s), as the drive counts
// them; the drive plays from a position to the end of the disc on its own.
#pragma once
#include <cstdint>
#include <string>

namespace velmo {

enum class CdMode : uint8_t {
  not_ready,  // no disc, or the drive cannot say
  open,       // the door is open
  playing,
  paused,
  stopped,
};

// A position as the drive's subchannel reports it: the track it is in and the time
// within that track in minutes, seconds and frames of 1/75 s.
struct CdTrackTime {
  int track = 0;
  int minutes = 0, seconds = 0, frames = 0;
};

struct CdOps {
  // Opens the drive (shared with other programs); false when there is none.
  bool (*open)(void* self);
  void (*close)(void* self);
  CdMode (*mode)(void* self);
  bool (*position)(void* self, int64_t& ms);
  bool (*track_position)(void* self, CdTrackTime& out);
  // The disc's table of contents: where its first track starts, its length from there to
  // the end of the last track, its tracks (numbered from 1) and where each starts and
  // how long it is. False while no disc can be read.
  bool (*media_start)(void* self, int64_t& ms);
  bool (*media_length)(void* self, int64_t& ms);
  bool (*track_count)(void* self, int& n);
  bool (*track_start)(void* self, int track, int64_t& ms);
  bool (*track_length)(void* self, int track, int64_t& ms);
  // Plays from `ms` to the end of the disc.
  bool (*play)(void* self, int64_t ms);
  // Carries on playing from where a pause stopped.
  bool (*resume)(void* self);
  // Moves to `ms` and stands there without playing.
  bool (*seek)(void* self, int64_t ms);
  bool (*pause)(void* self);
  bool (*stop)(void* self);
  bool (*set_door)(void* self, bool open);
  void (*destroy)(void* self);
};

struct CdDrive {
  void* self = nullptr;
  const CdOps* ops = nullptr;
  explicit operator bool() const { return ops != nullptr; }
};

// The drive at `device` (a block device such as /dev/cdrom), through the Linux CD-ROM
// ioctls. Always made; `open` fails while the device cannot be opened.
CdDrive make_linux_cd_drive(const std::string& device);

// A disc that exists only in memory, for headless runs: `desc` lists the track lengths in
// seconds ("180,240.5,200"), optionally followed by ";early=MS" (the drive names the next
// track that many ms before a track ends, as some drives do) and ";open" (the door starts
// open); "none" is a drive without a disc. Time passes by `now_ms`. False for a desc it
// cannot read.
struct CdClock {
  int64_t (*now_ms)(void* ctx) = nullptr;
  void* ctx = nullptr;
};
bool make_fake_cd_drive(const std::string& desc, CdClock clock, CdDrive& out, std::string& error);

}  // namespace velmo

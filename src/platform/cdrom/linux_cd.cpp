// The CD drive through the Linux CD-ROM ioctls. Times on the disc are minutes, seconds
// and frames of 1/75 s from 00:00:00; the engine speaks milliseconds.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/cd_audio.hpp"

namespace velmo {
namespace {

// The one state every operation gets back through `self`. A negative `fd` means the drive is
// closed, and the helpers below test it before any ioctl, so calls on a closed drive simply fail.
// `parked` has to be kept here because the drive itself cannot tell a seek's pause from the
// program's.
struct LinuxCd {
  std::string device;
  int fd = -1;
  // Paused by a seek, not by the program: the drive reports paused, the engine stopped.
  bool parked = false;
};

LinuxCd& of(void* self) { return *static_cast<LinuxCd*>(self); }

// Adding 37, about half of 75, rounds the frame part to the nearest millisecond: 00:02:16 gives
// 2000 + 16037 / 75 = 2213.
int64_t ms_of(const cdrom_msf0& m) { return (int64_t(m.minute) * 60 + m.second) * 1000 + (int64_t(m.frame) * 1000 + 37) / 75; }

// The frame at or after `ms` (frames of 1/75 s).
int64_t frame_of(int64_t ms) { return (std::max<int64_t>(ms, 0) * 75 + 999) / 1000; }

// The clamp holds the frame between 00:00:00 and 99:59:74, so each part fits its byte. Frame 10000
// becomes minute 2, second 133 % 60 = 13, frame 25.
void set_msf(int64_t frame, uint8_t& m, uint8_t& s, uint8_t& f) {
  frame = std::clamp<int64_t>(frame, 0, int64_t(99) * 60 * 75 + 59 * 75 + 74);
  m = uint8_t(frame / (60 * 75));
  s = uint8_t(frame / 75 % 60);
  f = uint8_t(frame % 75);
}

bool subchannel(LinuxCd& c, cdrom_subchnl& sc) {
  sc = {};
  // The format is an input: it asks the driver for minute, second and frame addresses, which is
  // how the callers read the answer.
  sc.cdsc_format = CDROM_MSF;
  return c.fd >= 0 && ioctl(c.fd, CDROMSUBCHNL, &sc) == 0;
}

// A table whose last track lies before its first is refused, so a track count taken from it is at
// least 1.
bool header(LinuxCd& c, cdrom_tochdr& h) { return c.fd >= 0 && ioctl(c.fd, CDROMREADTOCHDR, &h) == 0 && h.cdth_trk1 >= h.cdth_trk0; }

// Where track `track` (1 = the disc's first) starts; CDROM_LEADOUT past the last one.
bool entry_ms(LinuxCd& c, int track, int64_t& ms) {
  cdrom_tocentry e = {};
  e.cdte_track = uint8_t(track);
  e.cdte_format = CDROM_MSF;
  if (c.fd < 0 || ioctl(c.fd, CDROMREADTOCENTRY, &e) != 0) return false;
  ms = ms_of(e.cdte_addr.msf);
  return true;
}

// The disc's own number of the engine's track `track` (counted from 1).
bool disc_track(LinuxCd& c, int track, int& number, int& last) {
  cdrom_tochdr h;
  if (!header(c, h)) return false;
  // A disc may number its tracks from something other than 1: if its first is 3, the engine's
  // track 2 is the disc's 4.
  number = h.cdth_trk0 + track - 1;
  last = h.cdth_trk1;
  return track >= 1 && number <= last;
}

bool op_open(void* self) {
  LinuxCd& c = of(self);
  if (c.fd >= 0) return true;
  // O_NONBLOCK lets the open succeed with no disc in the drive, so the door and the status can
  // still be used.
  c.fd = ::open(c.device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return c.fd >= 0;
}

void op_close(void* self) {
  LinuxCd& c = of(self);
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

CdMode op_mode(void* self) {
  LinuxCd& c = of(self);
  if (c.fd < 0) return CdMode::not_ready;
  // The door and disc state come first, since the audio status means something only with a
  // readable disc. A failed ioctl returns -1 and ends in the default case.
  switch (ioctl(c.fd, CDROM_DRIVE_STATUS, CDSL_CURRENT)) {
    case CDS_TRAY_OPEN: return CdMode::open;
    case CDS_DISC_OK: break;
    default: return CdMode::not_ready;
  }
  cdrom_subchnl sc;
  if (!subchannel(c, sc)) return CdMode::not_ready;
  switch (sc.cdsc_audiostatus) {
    case CDROM_AUDIO_PLAY: return CdMode::playing;
    case CDROM_AUDIO_PAUSED: return c.parked ? CdMode::stopped : CdMode::paused;
    // Playback that ended, failed or never began counts as stopped.
    default: return CdMode::stopped;
  }
}

bool op_position(void* self, int64_t& ms) {
  cdrom_subchnl sc;
  if (!subchannel(of(self), sc)) return false;
  ms = ms_of(sc.cdsc_absaddr.msf);
  return true;
}

bool op_track_position(void* self, CdTrackTime& out) {
  LinuxCd& c = of(self);
  cdrom_subchnl sc;
  cdrom_tochdr h;
  if (!subchannel(c, sc) || !header(c, h)) return false;
  // The reverse of the numbering in disc_track, so that both directions agree on which track is 1.
  out.track = sc.cdsc_trk - h.cdth_trk0 + 1;
  out.minutes = sc.cdsc_reladdr.msf.minute;
  out.seconds = sc.cdsc_reladdr.msf.second;
  out.frames = sc.cdsc_reladdr.msf.frame;
  return true;
}

bool op_media_start(void* self, int64_t& ms) {
  LinuxCd& c = of(self);
  cdrom_tochdr h;
  return header(c, h) && entry_ms(c, h.cdth_trk0, ms);
}

bool op_media_length(void* self, int64_t& ms) {
  LinuxCd& c = of(self);
  cdrom_tochdr h;
  int64_t first = 0, out = 0;
  if (!header(c, h) || !entry_ms(c, h.cdth_trk0, first) || !entry_ms(c, CDROM_LEADOUT, out)) return false;
  ms = out - first;
  return true;
}

bool op_track_count(void* self, int& n) {
  cdrom_tochdr h;
  if (!header(of(self), h)) return false;
  n = h.cdth_trk1 - h.cdth_trk0 + 1;
  return true;
}

bool op_track_start(void* self, int track, int64_t& ms) {
  LinuxCd& c = of(self);
  int number, last;
  return disc_track(c, track, number, last) && entry_ms(c, number, ms);
}

bool op_track_length(void* self, int track, int64_t& ms) {
  LinuxCd& c = of(self);
  int number, last;
  int64_t start = 0, next = 0;
  if (!disc_track(c, track, number, last) || !entry_ms(c, number, start)) return false;
  // The last track has no successor in the table, so the lead-out marks its end.
  if (!entry_ms(c, number == last ? CDROM_LEADOUT : number + 1, next)) return false;
  ms = next - start;
  return true;
}

bool play_frames(LinuxCd& c, int64_t from) {
  int64_t end = 0;
  if (!entry_ms(c, CDROM_LEADOUT, end)) return false;
  cdrom_msf m = {};
  const int64_t last = frame_of(end) - 1;
  // The ioctl wants both a start and an end. A start beyond the end is pulled back to `last`
  // rather than handed over as a reversed range.
  set_msf(std::min(from, last), m.cdmsf_min0, m.cdmsf_sec0, m.cdmsf_frame0);
  set_msf(last, m.cdmsf_min1, m.cdmsf_sec1, m.cdmsf_frame1);
  return ioctl(c.fd, CDROMPLAYMSF, &m) == 0;
}

bool op_play(void* self, int64_t ms) {
  of(self).parked = false;
  return play_frames(of(self), frame_of(ms));
}

bool op_resume(void* self) {
  LinuxCd& c = of(self);
  cdrom_subchnl sc;
  if (!subchannel(c, sc)) return false;
  // After a seek the drive really is paused, so the normal resume below starts it from the sought
  // position.
  c.parked = false;
  if (sc.cdsc_audiostatus == CDROM_AUDIO_PAUSED) return ioctl(c.fd, CDROMRESUME) == 0;
  // A stopped drive plays on from where it stands.
  return play_frames(c, frame_of(ms_of(sc.cdsc_absaddr.msf)));
}

// Few drives seek on their own: play from there and pause at once.
bool op_seek(void* self, int64_t ms) {
  LinuxCd& c = of(self);
  // Only when both steps succeed is the drive parked. If the pause fails, `parked` stays false and
  // op_mode reports what the drive is actually doing.
  c.parked = play_frames(c, frame_of(ms)) && ioctl(c.fd, CDROMPAUSE) == 0;
  return c.parked;
}

bool op_pause(void* self) {
  LinuxCd& c = of(self);
  if (c.fd < 0 || c.parked) return false;  // standing after a seek: nothing plays
  return ioctl(c.fd, CDROMPAUSE) == 0;
}
bool op_stop(void* self) {
  LinuxCd& c = of(self);
  c.parked = false;
  return c.fd >= 0 && ioctl(c.fd, CDROMSTOP) == 0;
}

bool op_set_door(void* self, bool open) {
  LinuxCd& c = of(self);
  if (c.fd < 0) return false;
  // Moving the door ends any standing position, so a later pause must not be taken for the one a
  // seek left.
  c.parked = false;
  return ioctl(c.fd, open ? CDROMEJECT : CDROMCLOSETRAY) == 0;
}

void op_destroy(void* self) {
  op_close(self);
  delete static_cast<LinuxCd*>(self);
}

// Filled by position, so the order must match the fields of CdOps. Several entries share a
// signature, such as media_start and media_length, and swapping those would still compile.
constexpr CdOps kOps = {op_open,        op_close,        op_mode,        op_position,      op_track_position,
                        op_media_start, op_media_length, op_track_count, op_track_start,   op_track_length,
                        op_play,        op_resume,       op_seek,        op_pause,         op_stop,
                        op_set_door,    op_destroy};

}  // namespace

// The caller owns the object until it calls `destroy`. The table is static and outlives each
// drive.
CdDrive make_linux_cd_drive(const std::string& device) { return CdDrive{new LinuxCd{device, -1}, &kOps}; }

}  // namespace velmo

/*
 * Serves byte reads and writes at two independent file positions, each through one window that is
 * filled or flushed with positioned calls. Reads and writes open their file on demand, so names
 * and positions outlive a close and the next access carries on where the last one stopped. Written
 * bytes gather in the write window until a jump, a full window, a size query or a close flushes
 * them. The order of stores to the write fields matters, because flush_pending_for_signal may read
 * them between two statements. Failures end in the shared error flag, which later successes leave
 * set.
 */
#include "files/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "files/path_map.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

Text trimmed(const Text& name) {
  Text t = name;
  t.trim_left();
  t.trim_right();
  return t;
}

// Rounded to a position: negative, NaN and values past the 32-bit range give 0.
int32_t position_of(double v) {
  // nearbyint rounds ties to even by default, so 2.5 gives 2 and 3.5 gives 4. The negated test
  // below also catches NaN, which must not reach the integer cast.
  const double r = std::nearbyint(v);
  if (!(r > 0)) return 0;
  return r <= double(INT32_MAX) ? int32_t(r) : 0;
}

int32_t advanced(int32_t pos) { return pos < INT32_MAX ? pos + 1 : pos; }

// Positioned write of all n bytes; false on a failure or a short write (a full disk).
bool write_all_at(int fd, const uint8_t* p, size_t n, off_t at) noexcept {
  while (n > 0) {
    const ssize_t k = ::pwrite(fd, p, n, at);
    // An interrupted call has written nothing and is repeated as it was; a partial count moves
    // pointer, length and offset together. A result of 0 ends the loop, which would otherwise
    // spin.
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k, n -= size_t(k), at += k;
  }
  return true;
}

void close_read(FilesState& f) {
  if (f.read_fd >= 0 && ::close(f.read_fd) != 0) f.error = true;
  f.read_fd = -1;
  f.read_count = 0;
}

void close_write(FilesState& f) {
  flush_write(f);
  const int fd = f.write_fd;
  // The descriptor is withdrawn before close, so a signal handler running in between can't write
  // to a number that is already closed or reused.
  f.write_fd = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A file system that writes back late reports a failed write here.
  if (fd >= 0 && ::close(fd) != 0) f.error = true;
}

// Refills the read window around `pos`: from 15360 bytes before it.
void refill(FilesState& f, int32_t pos) {
  // Position 20000 gives a window from 4640 to 66079, so short steps back need no new read;
  // position 1000 starts at 0.
  const int32_t start = pos > kReadWindowBehind ? pos - kReadWindowBehind : 0;
  ssize_t n;
  do n = ::pread(f.read_fd, f.read_buffer.data(), size_t(kFileWindowBytes), start);
  while (n < 0 && errno == EINTR);
  f.read_start = start;
  // At or past the end of the file the window becomes empty, which callers detect by testing
  // in_read_window again.
  f.read_count = n > 0 ? int32_t(n) : 0;
  if (n < 0) f.error = true;
}

bool in_read_window(const FilesState& f, int32_t pos) {
  // The sum is made in 64 bits because a window near the top of the 32-bit range would overflow.
  return f.read_count > 0 && pos >= f.read_start && int64_t(pos) < int64_t(f.read_start) + f.read_count;
}

}  // namespace

std::string full_path_of(const FilesState& f, const Text& name, bool wildcards) {
  return full_windows_path(bytes_to_utf8(name.view()), f.current, wildcards);
}

std::string host_path_of(const FilesState& f, const Text& name, bool wildcards) {
  if (!f.drives) return {};
  const std::string full = full_path_of(f, name, wildcards);
  return full.empty() ? std::string() : host_path(*f.drives, full);
}

bool open_read(FilesState& f) {
  f.idle = kIdleCloseTicks;
  if (f.read_fd >= 0) return true;
  const std::string path = f.read_name.empty() ? std::string() : host_path_of(f, f.read_name);
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Opening a directory for reading can succeed, so it is turned away here and counts as a failed
  // open.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    f.error = true;
    return false;
  }
  if (f.read_buffer.empty()) f.read_buffer.resize(size_t(kFileWindowBytes));
  f.read_fd = fd;
  f.read_count = 0;
  return true;
}

bool open_write(FilesState& f) {
  f.idle = kIdleCloseTicks;
  if (f.write_fd >= 0) return true;
  // With nothing pending, the window has to begin where the next byte goes.
  if (f.write_count == 0) f.write_start = f.write_pos;
  const std::string path = f.write_name.empty() ? std::string() : host_path_of(f, f.write_name);
  // There is no O_TRUNC: existing content stays and is overwritten in place. Shortening a file is
  // left to set_write_file_size.
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    f.error = true;
    return false;
  }
  if (f.write_buffer.empty()) f.write_buffer.resize(size_t(kFileWindowBytes));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  f.write_fd = fd;
  return true;
}

uint8_t read_byte(FilesState& f) {
  if (!open_read(f)) return 0;
  const int32_t pos = f.read_pos;
  if (in_read_window(f, pos)) {
    f.read_pos = advanced(pos);
    return f.read_buffer[size_t(pos - f.read_start)];
  }
  refill(f, pos);
  // The position moves on even when no byte is there, which step_back in the value code relies on;
  // after a failed open it stays put.
  f.read_pos = advanced(pos);
  if (in_read_window(f, pos)) return f.read_buffer[size_t(pos - f.read_start)];
  f.error = true;
  return 0;
}

size_t read_bytes(FilesState& f, uint8_t* out, size_t n) {
  if (n == 0 || !open_read(f)) return 0;
  size_t done = 0;
  // A block this large bypasses the window, which stays valid for its own offsets. Unlike
  // read_byte, the position stops at the last byte read: 20 bytes asked at 90 of a 100-byte file
  // return 10 and leave it at 100.
  if (n >= size_t(kFileWindowBytes)) {
    // Large blocks straight from the file.
    while (done < n) {
      const ssize_t k = ::pread(f.read_fd, out + done, n - done, off_t(f.read_pos));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      done += size_t(k);
      f.read_pos = int32_t(std::min<int64_t>(int64_t(f.read_pos) + k, INT32_MAX));
    }
  } else {
    for (int refills = 0; done < n;) {
      const int32_t pos = f.read_pos;
      if (!in_read_window(f, pos)) {
        if (refills++ == 4) break;
        refill(f, pos);
        if (!in_read_window(f, pos)) break;
      }
      const size_t k = std::min(n - done, size_t(int64_t(f.read_start) + f.read_count - pos));
      std::memcpy(out + done, f.read_buffer.data() + (pos - f.read_start), k);
      done += k;
      f.read_pos = int32_t(std::min<int64_t>(int64_t(pos) + int64_t(k), INT32_MAX));
    }
  }
  if (done < n) f.error = true;
  return done;
}

void write_byte(FilesState& f, uint8_t b) {
  if (!open_write(f)) return;
  const int64_t d = int64_t(f.write_pos) - f.write_start;
  // A byte fits if it replaces a pending one or directly follows them. With 100 pending from
  // offset 0, position 40 overwrites, 100 appends, and 101 would leave a gap, so it flushes first.
  if (d < 0 || d > f.write_count || d > kFileWindowBytes - 1) {
    flush_write(f);
    f.write_start = f.write_pos;
    f.write_buffer[0] = b;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    f.write_count = 1;
  } else {
    f.write_buffer[size_t(d)] = b;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (f.write_count < d + 1) f.write_count = int32_t(d + 1);
  }
  f.write_pos = advanced(f.write_pos);
}

void write_bytes(FilesState& f, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) write_byte(f, bytes[i]);
}

void flush_write(FilesState& f) {
  if (f.write_count == 0) {
    f.write_start = f.write_pos;
    return;
  }
  if (open_write(f) &&
      !write_all_at(f.write_fd, f.write_buffer.data(), size_t(f.write_count), off_t(f.write_start)))
    f.error = true;
  // Written or not, the bytes are gone; a failure has set the flag.
  f.write_count = 0;
  // The count reaches 0 before the start moves; otherwise the handler could write old bytes at the
  // new offset.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  f.write_start = f.write_pos;
}

void close_files(FilesState& f) {
  close_read(f);
  close_write(f);
}

void files_idle_tick(FilesState& f) {
  if (f.idle > 0 && --f.idle == 0) close_files(f);
}

void set_read_name(FilesState& f, const Text& name) {
  // Closing comes before the name changes, so pending bytes go to the old file and no old window
  // answers for the new one.
  close_files(f);
  f.read_pos = 0;
  f.read_name = trimmed(name);
}

void set_write_name(FilesState& f, const Text& name) {
  close_files(f);
  f.write_pos = 0;
  f.write_start = 0;
  f.write_name = trimmed(name);
}

void set_read_position(FilesState& f, double v) { f.read_pos = position_of(v); }
// Pending bytes keep their own start offset; the next write_byte decides whether the new position
// still fits the window.
void set_write_position(FilesState& f, double v) { f.write_pos = position_of(v); }

double read_file_size(FilesState& f) {
  // Both names may mean the same file, whose size should then include the pending bytes.
  flush_write(f);
  if (!open_read(f)) return 0;
  struct stat st {};
  if (::fstat(f.read_fd, &st) != 0) {
    f.error = true;
    return 0;
  }
  return double(st.st_size);
}

void set_write_file_size(FilesState& f, double v) {
  close_files(f);
  const double r = std::nearbyint(v);
  // A size the file's 32-bit positions cannot reach is refused rather than taken as 0,
  // which would empty the file.
  if (std::isnan(r) || r > double(INT32_MAX)) {
    f.error = true;
    return;
  }
  const off_t size = r > 0 ? off_t(r) : 0;
  if (!open_write(f)) return;
  if (::ftruncate(f.write_fd, size) != 0) f.error = true;
}

void flush_pending_for_signal(const FilesState& f) noexcept {
  // The state is only read, so if the program resumes an interrupted flush, it writes the same
  // bytes to the same offset again.
  const int fd = f.write_fd;
  const int32_t n = f.write_count;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (fd < 0 || n <= 0 || n > kFileWindowBytes || f.write_buffer.size() < size_t(n)) return;
  write_all_at(fd, f.write_buffer.data(), size_t(n), off_t(f.write_start));
}

}  // namespace velmo

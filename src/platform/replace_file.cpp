/*
 * Replaces a file by way of a temporary in the same folder, so that one rename swaps old content
 * for new. A NewFile is opened, written through its descriptor or a stdio stream, then committed
 * or abandoned. Publishing does the rename early and leaves the file open, after which commit and
 * abandon no longer touch the name. The descriptor doubles as the state: -1 means nothing is open.
 */
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace velmo {
namespace {

// The longest name is 218 bytes: a dot, 200 of the base, a dot, 12 letters and the 4 of ".new".
constexpr size_t kBaseInTemp = 200;  // the temporary's name stays under the 255-byte limit
constexpr int kTries = 64;

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ".BASE.RANDOM.new" beside the target: hidden, and not a name anyone can guess.
std::string temp_name(const std::string& target, std::random_device& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = target.substr(dir.size());
  if (base.size() > kBaseInTemp) base.resize(kBaseInTemp);
  std::string tag;
  // The 1 taken off leaves out the array's closing zero byte, which would cut the name short.
  for (int k = 0; k < 12; ++k) tag += kLetters[random() % (sizeof kLetters - 1)];
  return dir + "." + base + "." + tag + ".new";
}

// The web build's file system (node's, through emscripten) has no fsync of its own to give.
#ifdef __EMSCRIPTEN__
int sync_file(int) { return 0; }
void sync_folder(const std::string&) {}
#else
int sync_file(int fd) { return ::fsync(fd); }

void sync_folder(const std::string& target) {
  const int d = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);  // the rename is kept across a crash; a folder that cannot sync loses nothing
  ::close(d);
}
#endif

}  // namespace

NewFile::~NewFile() { new_file_abandon(*this); }

bool new_file_open_at(NewFile& f, const std::string& target, const std::string& temp, mode_t new_mode) {
  // A reused NewFile first gives up its earlier temporary, or the descriptor would leak.
  new_file_abandon(f);
  f.target = target;
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  // O_EXCL with O_CREAT never follows a link at the name; the kernel applies the umask.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_mode & 0777);
  if (fd < 0) return false;
  f.temp = temp;
  f.fd = fd;
  struct stat st {};
  // lstat sees a link as a link, so its destination's mode is not copied. fchmod ignores the
  // umask, which keeps the old bits exact.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 0777);
  return true;
}

bool new_file_open(NewFile& f, const std::string& target, mode_t new_mode) {
  std::random_device random;
  for (int k = 0; k < kTries; ++k) {
    if (new_file_open_at(f, target, temp_name(target, random), new_mode)) return true;
    // Only a name already taken is worth another draw; other errors would come back for each name.
    if (errno != EEXIST) return false;
  }
  return false;
}

std::FILE* new_file_stream(NewFile& f) {
  if (!f.stream && f.fd >= 0) f.stream = ::fdopen(f.fd, "wb");
  return f.stream;
}

bool new_file_write(NewFile& f, const void* bytes, size_t n) {
  if (f.stream) return std::fwrite(bytes, 1, n, f.stream) == n;
  if (f.fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t done = 0; done < n;) {
    const ssize_t k = ::write(f.fd, p + done, n - done);
    // An interrupted write is repeated, and a short one continues from the bytes already written.
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += size_t(k);
  }
  return true;
}

bool new_file_commit(NewFile& f) {
  if (f.fd < 0) return false;
  bool ok = true;
  if (f.stream) {
    ok = std::fflush(f.stream) == 0 && !std::ferror(f.stream);
    // The stream's buffer must reach the kernel before the sync. With `ok` last in each test, the
    // sync and the close still run after an earlier failure.
    ok = sync_file(f.fd) == 0 && ok;
    ok = std::fclose(f.stream) == 0 && ok;
  } else {
    ok = sync_file(f.fd) == 0;
    ok = ::close(f.fd) == 0 && ok;
  }
  f.stream = nullptr;
  f.fd = -1;
  if (f.published) {
    f.published = false;
    f.temp.clear();
    return ok;
  }
  if (ok && ::rename(f.temp.c_str(), f.target.c_str()) == 0) {
    f.temp.clear();
    sync_folder(f.target);
    return true;
  }
  // unlink may overwrite errno, and the caller needs the first error.
  const int err = errno;
  ::unlink(f.temp.c_str());
  f.temp.clear();
  errno = err;
  return false;
}

bool new_file_publish(NewFile& f) {
  // Publishing twice is harmless: the second call returns true without another rename.
  if (f.fd < 0 || f.published) return f.published;
  if (f.stream && std::fflush(f.stream) != 0) return false;
  if (sync_file(f.fd) != 0 || ::rename(f.temp.c_str(), f.target.c_str()) != 0) return false;
  f.published = true;
  sync_folder(f.target);
  return true;
}

void new_file_abandon(NewFile& f) {
  if (f.stream) std::fclose(f.stream);
  else if (f.fd >= 0) ::close(f.fd);
  // After a publish the temporary's name is gone from the folder, so there is nothing to unlink.
  if (f.fd >= 0 && !f.published && !f.temp.empty()) ::unlink(f.temp.c_str());
  f.stream = nullptr;
  f.fd = -1;
  f.published = false;
  f.temp.clear();
}

bool replace_file(const std::string& target, std::span<const uint8_t> bytes, mode_t new_mode) {
  NewFile f;
  if (!new_file_open(f, target, new_mode)) return false;
  if (!new_file_write(f, bytes.data(), bytes.size())) {
    const int err = errno;
    new_file_abandon(f);
    errno = err;
    return false;
  }
  return new_file_commit(f);
}

bool replace_file(const std::string& target, std::string_view text, mode_t new_mode) {
  return replace_file(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), new_mode);
}

}  // namespace velmo

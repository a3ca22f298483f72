// Linux stands in for the Windows volume and attribute calls like this:
// - a drive is the folder the drive map gives it; its facts are those of the file system
//   mounted there (statvfs, /proc/self/mountinfo, the /dev/disk/by-label and by-uuid
//   links of its block device);
// - attributes come from the file's mode and name: read-only is the owner's missing write
//   permission, hidden a leading dot, directory a folder, archive any other file; system,
//   temporary, compressed and offline are never set. Only read-only can be changed;
//   asking to change another bit fails;
// - the creation time is the file system's birth time where it keeps one, else the last
//   write time; it cannot be set.
#include "files/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/file_io.hpp"
#include "files/path_map.hpp"
#include "files/time_values.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

// Follows links, so a link to a folder counts as one. The empty host path that host_of_full gives
// for a refused path or unmapped drive answers false.
bool is_dir(const std::string& host) {
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a link whose target is gone still counts as occupying its name.
bool exists_host(const std::string& host) {
  struct stat st {};
  return !host.empty() && ::lstat(host.c_str(), &st) == 0;
}

std::string full_of(const FilesState& f, const Text& t, bool wildcards = false) { return full_path_of(f, t, wildcards); }
// Empty without a drive map, for a refused path or for an unmapped letter; callers test for that
// before handing the result to a system call.
std::string host_of_full(const FilesState& f, const std::string& full) {
  return f.drives && !full.empty() ? host_path(*f.drives, full) : std::string();
}

// Returns false so that a caller can set the flag and leave in one statement; the double and Text
// functions use it before a comma and then return their own empty value.
bool fail(FilesState& f) {
  f.error = true;
  return false;
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Names in a folder that a pattern matches, "." and ".." first as a search gives them
// (not in a drive's root), the rest in a fixed order.
std::vector<std::string> search(const FilesState& f, const std::string& full_pattern) {
  std::vector<std::string> names;
  const std::string leaf = windows_leaf(full_pattern);
  const std::string folder_full = windows_parent(full_pattern);
  // Without wildcards this is a plain lookup, and the name returned is the one on disk: asking for
  // "README.TXT" can give "readme.txt". A bare root such as "C:\" has 3 characters and gives
  // nothing.
  if (!has_wildcard(leaf)) {
    const std::string host = host_of_full(f, full_pattern);
    if (full_pattern.size() > 3 && exists_host(host)) names.push_back(host.substr(host.rfind('/') + 1));
    return names;
  }
  // Only the last component is matched as a pattern; a "*" in the folder part is taken literally,
  // and a folder that cannot be opened gives no names.
  const std::string folder = host_of_full(f, folder_full);
  DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!d) return names;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (wildcard_match(leaf, n)) found.push_back(n);
  }
  ::closedir(d);
  // Ignores case first and falls back to byte order for names that differ only in case, so the
  // order never depends on how readdir returns them.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    const int c = ::strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  // "C:\" has 3 characters, so a longer folder path is below the root. The dot names still have to
  // match: "*.*" takes both, "*.txt" neither.
  if (folder_full.size() > 3)
    for (const char* dot : {".", ".."})
      if (wildcard_match(leaf, dot)) names.push_back(dot);
  names.insert(names.end(), found.begin(), found.end());
  return names;
}

// The mount that holds a host folder: its device, file system type and source.
struct Mount {
  dev_t device = 0;
  std::string type, source, point;
};

// Gives -1 for a character that is no digit in the base: '8' is 8 in base 16 but -1 in base 8.
int digit_value(char c, int base) {
  const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return v < base ? v : -1;
}

// "\040" (mount table) and "\x20" (udev link names) escapes; anything else stays as it is.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Three characters must follow the backslash. "\x20" gives 2*16+0 = 32, a space; "\040" gives
    // 0*64+4*8+0 = 32 as well. Skipping 3 here and 1 in the loop passes the whole escape, so
    // decoded characters are not decoded again.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && digit_value(s[i + 2], 16) >= 0 &&
        digit_value(s[i + 3], 16) >= 0) {
      out += char(digit_value(s[i + 2], 16) * 16 + digit_value(s[i + 3], 16));
      i += 3;
    } else if (s[i] == '\\' && i + 3 < s.size() && digit_value(s[i + 1], 8) >= 0 && digit_value(s[i + 2], 8) >= 0 &&
               digit_value(s[i + 3], 8) >= 0) {
      out += char(digit_value(s[i + 1], 8) * 64 + digit_value(s[i + 2], 8) * 8 + digit_value(s[i + 3], 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Takes the longest mount point that contains the folder, after realpath has resolved links so
// that the text comparison is meaningful. With "/" and "/home" mounted, "/home/kid" belongs to
// "/home".
bool find_mount(const std::string& folder, Mount& out) {
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return false;
  const std::string path = real;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  size_t best = 0;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string id, parent, majmin, root, point, w;
    words >> id >> parent >> majmin >> root >> point;
    // The number of optional fields before the lone "-" varies from line to line; type and source
    // are the first two words after it.
    while (words >> w && w != "-") {}
    Mount m;
    words >> m.type >> m.source;
    m.point = unescape(point);
    // The character after the prefix must be a slash or the end, otherwise "/home2" would be taken
    // as lying inside "/home".
    const bool inside = path.compare(0, m.point.size(), m.point) == 0 &&
                        (m.point == "/" || path.size() == m.point.size() || path[m.point.size()] == '/');
    unsigned maj = 0, min = 0;
    if (!inside || std::sscanf(majmin.c_str(), "%u:%u", &maj, &min) != 2) continue;
    // On equal length the later line wins, since a file system mounted over the same point hides
    // the earlier one.
    if (!found || m.point.size() >= best) {
      m.device = makedev(maj, min);
      best = m.point.size();
      out = m;
      found = true;
    }
  }
  return found;
}

// The name of a /dev/disk/by-... link that leads to the device, escapes decoded.
bool disk_link_name(const char* folder, dev_t device, std::string& name) {
  DIR* d = ::opendir(folder);
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    const std::string link = std::string(folder) + "/" + e->d_name;
    // stat follows the link to the device node, whose own number is st_rdev; st_dev would be that
    // of the file system holding the node.
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
      name = unescape(e->d_name);
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string current_drive_root(const FilesState& f) {
  if (f.current.size() < 2) return {};
  return host_of_full(f, std::string{f.current[0], ':', '\\'});
}

double local_of_unix(const struct timespec& ts) {
  // Whole 100-nanosecond steps are kept and the rest is cut off: 123456789 ns becomes 1234567
  // steps, or 0.1234567 s.
  const double utc = double(ts.tv_sec) + double(kUnixEpochIn1601) + double(ts.tv_nsec / 100) * 1e-7;
  return utc_to_local(utc);
}

Text trimmed(const Text& t) {
  Text out = t;
  out.trim_left();
  out.trim_right();
  return out;
}

}  // namespace

bool file_create(FilesState& f, const Text& path) {
  close_files(f);
  const std::string full = full_of(f, path);
  // The full path has lost any trailing separator, so a name such as "notes\" has to be refused
  // from the text as given.
  if (path.empty() || path.last_byte() == '\\' || path.last_byte() == '/' || full.empty()) return fail(f);
  // Maps the path again on each call, because host_path looks at the disk and the folders may have
  // changed once dir_create has run.
  auto create = [&] {
    const std::string host = host_of_full(f, full);
    const int fd = host.empty() ? -1 : ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  if (create()) return true;
  const std::string host = host_of_full(f, full);
  // Only a missing file gets the second try, after its parent folders are made; when the first try
  // failed on a folder of that name, the call fails.
  if (!exists_host(host)) {
    dir_create(f, text_from_utf8(windows_parent(full)));
    if (create()) return true;
  } else if (!is_dir(host)) {
    return true;  // there, though it could not be emptied
  }
  return fail(f);
}

bool dir_create(FilesState& f, const Text& path) {
  close_files(f);
  const std::string full = full_of(f, path);
  if (full.empty()) return fail(f);
  // Each level from the drive's root down; the levels that exist are passed over.
  size_t at = 3;
  while (at <= full.size()) {
    size_t next = full.find('\\', at);
    if (next == std::string::npos) next = full.size();
    const std::string host = host_of_full(f, full.substr(0, next));
    // A failed mkdir is not examined here; the check of the last level after the loop decides the
    // result. For "C:\a\b" the levels are "C:\a" and then "C:\a\b".
    if (!host.empty() && !is_dir(host)) ::mkdir(host.c_str(), 0777);
    at = next + 1;
  }
  if (is_dir(host_of_full(f, full))) return true;
  return fail(f);
}

bool file_delete(FilesState& f, const Text& path) {
  close_files(f);
  const std::string host = host_of_full(f, full_of(f, path));
  if (host.empty()) return fail(f);
  // On Linux unlink refuses folders, so rmdir then gets its turn and removes a folder only if it
  // is empty.
  if (::unlink(host.c_str()) == 0 || ::rmdir(host.c_str()) == 0) return true;
  return fail(f);
}

// Neither closes the open files nor sets the error flag; a miss is simply false. The path may hold
// wildcards, and then one match is enough.
bool file_exists(FilesState& f, const Text& path) {
  if (path.empty() || !f.drives) return false;
  const std::string p = bytes_to_utf8(path.view());
  const bool drive_form = (p.size() == 2 && p[1] == ':') || (p.size() == 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/'));
  if (drive_form) {
    const DriveMap::Drive* d = find_drive(*f.drives, p[0]);
    if (!d) return false;
    // "C:" asks only whether the letter is mapped, while "C:\" also needs a folder that can be
    // listed and entered.
    if (p.size() == 2) return true;
    // A medium is there: the drive's folder can be read.
    const std::string root = d->root.empty() ? "/" : d->root;
    return is_dir(root) && ::access(root.c_str(), R_OK | X_OK) == 0;
  }
  const std::string full = full_of(f, path, true);
  return !full.empty() && !search(f, full).empty();
}

Text dir_current(FilesState& f) {
  if (f.current.size() >= kMaxWindowsPath) {
    f.error = true;
    return Text();
  }
  return text_from_utf8(f.current);
}

bool dir_change(FilesState& f, const Text& path) {
  const std::string full = full_of(f, path);
  // This check comes before any change, so a failure leaves both the current folder and the
  // drive's remembered one as they were. It also refuses unmapped letters, whose host path is
  // empty.
  if (full.empty() || !is_dir(host_of_full(f, full))) return fail(f);
  f.current = full;
  f.drive_current[size_t(full[0] - 'A')] = full;
  return true;
}

bool drive_change(FilesState& f, char letter) {
  letter = char(std::toupper((unsigned char)letter));
  // The range test must come before the lookup in drive_current, which is indexed by letter from
  // 'A' as 0.
  if (letter < 'A' || letter > 'Z' || !f.drives || !find_drive(*f.drives, letter)) return fail(f);
  std::string full = f.drive_current[size_t(letter - 'A')];
  if (full.empty()) full = std::string{letter, ':', '\\'};
  // A remembered folder that has since gone makes the change fail, and the current folder stays.
  if (!is_dir(host_of_full(f, full))) return fail(f);
  f.current = full;
  return true;
}

double disk_size(FilesState& f) {
  struct statvfs v {};
  const std::string root = current_drive_root(f);
  if (root.empty() || ::statvfs(root.c_str(), &v) != 0) return fail(f), 0;
  // f_blocks is counted in units of f_frsize, not f_bsize: 1000000 blocks of 4096 give 4096000000
  // bytes. Converting to double first keeps the product from overflowing an integer.
  return double(v.f_blocks) * double(v.f_frsize);
}

double disk_free(FilesState& f) {
  struct statvfs v {};
  const std::string root = current_drive_root(f);
  if (root.empty() || ::statvfs(root.c_str(), &v) != 0) return fail(f), 0;
  // f_bfree includes blocks the file system reserves for root, so this can exceed what an ordinary
  // program may still write.
  return double(v.f_bfree) * double(v.f_frsize);
}

Text disk_label(FilesState& f) {
  Mount m;
  const std::string root = current_drive_root(f);
  // Major number 0 marks a mount without a block device of its own, such as tmpfs, which cannot be
  // found by device number under /dev/disk. That sets the flag, whereas a device with no label
  // link gives an empty text without it.
  if (root.empty() || !find_mount(root, m) || major(m.device) == 0) return fail(f), Text();
  std::string label;
  if (!disk_link_name("/dev/disk/by-label", m.device, label)) label.clear();  // a volume without a label
  return text_from_utf8(label);
}

void disk_label_set(FilesState& f, const Text&) {
  // Labels are written by each file system's own tools, with rights programs do not have.
  f.error = true;
}

double disk_serial(FilesState& f) {
  Mount m;
  std::string uuid;
  const std::string root = current_drive_root(f);
  if (root.empty() || !find_mount(root, m) || major(m.device) == 0 ||
      !disk_link_name("/dev/disk/by-uuid", m.device, uuid))
    return fail(f), 0;
  // FAT's "ABCD-1234" is its serial; NTFS's 16 digits end with it; of a longer UUID the
  // first 32 bits stand for it.
  std::string hex;
  for (char c : uuid)
    if (std::isxdigit((unsigned char)c)) hex += c;
  // Of 16 digits the last 8 are kept, which the next test then leaves alone; a 32-digit UUID is
  // cut to its first 8. "ABCD-1234" loses its dash and gives 0xABCD1234 = 2882343476.
  if (hex.size() == 16) hex = hex.substr(8);
  if (hex.size() > 8) hex = hex.substr(0, 8);
  // stoul throws on an empty string, so this test has to come first; at most 8 digits keep the
  // value within 32 bits.
  if (hex.empty()) return fail(f), 0;
  return double(std::stoul(hex, nullptr, 16));
}

// The answers are 0 when the mount is not found, 1 no root, 2 removable, 3 any other, 4 network, 5
// optical disc, 6 memory. The file system type is judged before the device, and no case sets the
// error flag.
double disk_type(FilesState& f) {
  const std::string root = current_drive_root(f);
  if (!is_dir(root)) return 1;  // no such root
  Mount m;
  if (!find_mount(root, m)) return 0;
  const std::string& t = m.type;
  if (t == "tmpfs" || t == "ramfs") return 6;
  if (t == "iso9660" || t == "udf") return 5;
  if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "9p" || t == "afs" ||
      t == "fuse.sshfs" || t == "ceph")
    return 4;
  if (major(m.device) != 0) {
    // A block device that says it is removable (USB sticks, card readers).
    char link[PATH_MAX];
    const std::string sys = "/sys/dev/block/" + std::to_string(major(m.device)) + ":" + std::to_string(minor(m.device));
    if (::realpath(sys.c_str(), link)) {
      std::string dev = link;
      // The resolved path of a partition ends like "sdb/sdb1", and only the disk "sdb" has a
      // "removable" file. The first pass therefore reads nothing and climbs one level; a value
      // read there settles the matter.
      for (int up = 0; up < 2; ++up) {
        std::ifstream r(dev + "/removable");
        int v = 0;
        if (r >> v) {
          if (v == 1) return 2;
          break;
        }
        dev = dev.substr(0, dev.rfind('/'));  // a partition's disk
      }
    }
  }
  return 3;
}

bool file_copy(FilesState& f) {
  close_files(f);
  // The positions belong to the files just closed and must not carry over to whatever is opened
  // next.
  f.read_pos = 0;
  f.write_pos = 0;
  f.write_start = 0;
  const std::string from = host_of_full(f, full_of(f, f.read_name));
  const std::string to = host_of_full(f, full_of(f, f.write_name));
  if (f.read_name.empty() || f.write_name.empty() || from.empty() || to.empty()) return fail(f);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Opening a folder read-only succeeds, so it has to be refused here. fstat asks about the opened
  // file itself, even if the name changes meanwhile.
  if (in < 0 || ::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (in >= 0) ::close(in);
    return fail(f);
  }
  // O_EXCL makes the refusal of an existing target part of the creation, leaving no gap between
  // test and open. It also stops a file from being copied onto itself.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return fail(f);
  }
  std::vector<uint8_t> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take less than it was given: if 40960 of 65536 bytes go out, the next round sends
    // the remaining 24576 from offset 40960.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t k = ::write(out, buf.data() + done, size_t(n - done));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) ok = false;
      else done += k;
    }
    if (!ok) break;
  }
  ::close(in);
  // Some file systems report a failed write only on close, so the copy counts as good only after
  // this.
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());  // no half copy left behind under the new name
    return fail(f);
  }
  // utimensat expects the access time first, then the modification time. Its result is ignored: a
  // copy with other times is still a copy.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, to.c_str(), times, 0);
  return true;
}

bool file_move(FilesState& f) {
  close_files(f);
  f.read_pos = 0;
  f.write_pos = 0;
  f.write_start = 0;
  const std::string from = host_of_full(f, full_of(f, f.read_name));
  const std::string to = host_of_full(f, full_of(f, f.write_name));
  // The source is tested with lstat, so a link whose target is gone can still be moved by rename.
  if (f.read_name.empty() || f.write_name.empty() || from.empty() || to.empty() || !exists_host(from)) return fail(f);
  // Moving refuses an existing target, as renaming over a file would lose it.
  if (exists_host(to) && from != to) return fail(f);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // errno must be read straight after rename, before another call can change it. Only EXDEV leads
  // to the copy; folders do not get across that way, as file_copy refuses them.
  if (errno != EXDEV) return fail(f);
  // Another file system: a copy, then the original goes.
  if (!file_copy(f)) return false;
  // If the original cannot be removed, the flag is set and both files remain.
  if (::unlink(from.c_str()) != 0) return fail(f);
  return true;
}

uint32_t host_attributes(const std::string& host, bool& ok) {
  struct stat st {};
  ok = !host.empty() && ::stat(host.c_str(), &st) == 0;
  if (!ok) return 0;
  uint32_t a = 0;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  const size_t slash = host.rfind('/');
  // The last component of the host path decides; for "/" there is nothing after the slash, and the
  // comparison is simply unequal.
  if (host.compare(slash + 1, 1, ".") == 0) a |= kAttrHidden;
  a |= S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  return a;
}

// False means either that the bit is clear or that the file could not be examined; only the error
// flag tells them apart.
bool attribute_test(FilesState& f, uint32_t bit) {
  close_files(f);
  bool ok = false;
  const uint32_t a = f.read_name.empty() ? 0 : host_attributes(host_of_full(f, full_of(f, f.read_name)), ok);
  if (!ok) return fail(f);
  return (a & bit) != 0;
}

void attribute_set(FilesState& f, uint32_t bit, bool on) {
  close_files(f);
  bool ok = false;
  const std::string host = f.write_name.empty() ? std::string() : host_of_full(f, full_of(f, f.write_name));
  const uint32_t a = host_attributes(host, ok);
  // The exclusive or of the old and wanted bits shows what would change. Read-only on a plain file
  // turns 32 into 33, a difference of 1, which is allowed; hidden would give 34, a difference of
  // 2, which is refused.
  const uint32_t want = on ? a | bit : a & ~bit;
  if (!ok || want == a || (want ^ a) != kAttrReadOnly) {
    f.error = true;
    return;
  }
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    f.error = true;
    return;
  }
  // Setting takes write permission from everyone, clearing gives it back to the owner alone: 0664
  // becomes 0444 and then 0644.
  const mode_t mode = on ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
  if (::chmod(host.c_str(), mode & 07777) != 0) f.error = true;
}

double file_time_get(FilesState& f, FileTime which) {
  close_files(f);
  const std::string host = f.read_name.empty() ? std::string() : host_of_full(f, full_of(f, f.read_name));
#ifdef STATX_BTIME
  struct statx sx {};
  if (host.empty() || ::statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    f.error = true;
    return 0;
  }
  statx_timestamp t = sx.stx_mtime;
  if (which == FileTime::access) t = sx.stx_atime;
  if (which == FileTime::create && (sx.stx_mask & STATX_BTIME)) t = sx.stx_btime;
  struct timespec ts {};
  ts.tv_sec = time_t(t.tv_sec);
  ts.tv_nsec = long(t.tv_nsec);
#else
  // A C library without statx (the browser's): no birth time, so creation reads as the
  // last change, as on a file system that keeps none.
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) {
    f.error = true;
    return 0;
  }
  const struct timespec ts = which == FileTime::access ? st.st_atim : st.st_mtim;
#endif
  return local_of_unix(ts);
}

void file_time_set(FilesState& f, FileTime which, double value) {
  close_files(f);
  // The creation time is refused before open_write is tried; the times are then set through the
  // write file's descriptor.
  if (which == FileTime::create || !open_write(f)) {
    f.error = true;
    return;
  }
  const double utc = local_to_utc(value < 0 || std::isnan(value) ? 0 : value);
  const double unix_seconds = utc - double(kUnixEpochIn1601);
  struct timespec ts {};
  // floor, not truncation, keeps the nanoseconds from going negative before 1970: -0.25 s becomes
  // second -1 plus 750000000 ns.
  ts.tv_sec = time_t(std::floor(unix_seconds));
  ts.tv_nsec = long(std::llround((unix_seconds - std::floor(unix_seconds)) * 1e7)) * 100;
  // Rounding can reach a full second: a fraction of 0.99999999 rounds to 10000000 steps, which is
  // 1000000000 ns and not a valid tv_nsec, so it is carried over.
  if (ts.tv_nsec >= 1000000000) ts.tv_sec += 1, ts.tv_nsec -= 1000000000;
  struct timespec times[2];
  // UTIME_OMIT leaves a time untouched; the next line then replaces only the chosen slot, 0 for
  // access or 1 for write.
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  times[which == FileTime::access ? 0 : 1] = ts;
  if (::futimens(f.write_fd, times) != 0) f.error = true;
}

Text file_list(FilesState& f, const Text& patterns) {
  std::string all = bytes_to_utf8(patterns.view());
  if (trimmed(patterns).empty()) all = "*.*";
  Text out;
  size_t i = 0;
  // A final pass with i equal to the size sees an empty part, which is skipped; i then becomes
  // size + 1 and the loop ends.
  while (i <= all.size()) {
    size_t j = all.find(';', i);
    if (j == std::string::npos) j = all.size();
    const Text part = trimmed(Text::from_string(all.substr(i, j - i)));
    i = j + 1;
    if (part.empty()) continue;
    // The part is already UTF-8, so it goes straight to full_windows_path. A refused pattern is
    // skipped without setting the flag, and the others still count.
    const std::string full = full_windows_path(std::string(part.view()), f.current, true);
    if (full.empty()) continue;
    // Names come without their folder, and one that matches two of the patterns is listed twice.
    for (const std::string& n : search(f, full)) {
      out.append(text_from_utf8(n));
      out.append_byte(13);
      out.append_byte(10);
    }
  }
  return out;
}

}  // namespace velmo

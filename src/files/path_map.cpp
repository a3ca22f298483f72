#include "files/path_map.hpp"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace velmo {
namespace {

std::string without_trailing_slash(std::string p) {
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Appends one component to an existing POSIX folder, matching an entry that differs
// only in case when the name as written does not exist.
std::string join_component(const std::string& dir, const std::string& name) {
  std::string direct = dir + "/" + name;
  if (name == "." || name == ".." || exists(direct)) return direct;
  if (DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) == 0) {
        std::string found = dir + "/" + e->d_name;
        ::closedir(d);
        return found;
      }
    }
    ::closedir(d);
  }
  return direct;
}

}  // namespace

DriveMap make_drive_map(const Settings& s) {
  DriveMap m;
  std::string data;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    data = x;
  } else {
    const char* home = std::getenv("HOME");
    data = std::string(home && *home ? home : "") + "/.local/share";
  }
  m.drives.push_back({'C', without_trailing_slash(data + "/velmo/drive_c")});
  m.drives.push_back({'Z', ""});
  for (const auto& [key, value] : s.values) {
    if (key.size() == 8 && strncasecmp(key.c_str(), "drives.", 7) == 0 && std::isalpha((unsigned char)key[7])) {
      char letter = char(std::toupper((unsigned char)key[7]));
      std::string root = without_trailing_slash(value);
      bool replaced = false;
      for (auto& d : m.drives)
        if (d.letter == letter) d.root = root, replaced = true;
      if (!replaced) m.drives.push_back({letter, root});
    }
  }
  return m;
}

std::string windows_path(const DriveMap& m, const std::string& posix) {
  const DriveMap::Drive* best = nullptr;
  for (const auto& d : m.drives) {
    bool inside = posix.compare(0, d.root.size(), d.root) == 0 &&
                  (posix.size() == d.root.size() || posix[d.root.size()] == '/');
    if (inside && (!best || d.root.size() > best->root.size())) best = &d;
  }
  std::string rest = best ? posix.substr(best->root.size()) : posix;
  std::string out{best ? best->letter : 'Z', ':'};
  for (char c : rest) out += c == '/' ? '\\' : c;
  if (out.size() == 2) out += '\\';
  return out;
}

std::string posix_path(const DriveMap& m, const std::string& windows, const std::string& current) {
  std::string w = windows;
  for (char& c : w)
    if (c == '/') c = '\\';
  bool has_drive = w.size() >= 2 && std::isalpha((unsigned char)w[0]) && w[1] == ':';
  if (!has_drive) {
    if (!w.empty() && w[0] == '\\') {
      w = current.substr(0, 2) + w;  // rooted on the current drive
    } else {
      w = current + (current.empty() || current.back() == '\\' ? "" : "\\") + w;
    }
  }
  char letter = char(std::toupper((unsigned char)w[0]));
  std::string root = "/";
  for (const auto& d : m.drives)
    if (d.letter == letter) root = d.root;
  std::string out = without_trailing_slash(root);
  size_t i = 2;
  while (i < w.size()) {
    while (i < w.size() && w[i] == '\\') ++i;
    size_t j = w.find('\\', i);
    if (j == std::string::npos) j = w.size();
    if (j > i) out = join_component(out, w.substr(i, j - i));
    i = j;
  }
  return out.empty() ? "/" : out;
}

}  // namespace velmo

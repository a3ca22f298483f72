/*
 * Translates between Windows and POSIX paths through a table of drive letters and their root
 * folders, and matches wildcard names. A path is first made full purely as text, with its
 * components kept on a stack, and only then walked onto the host one component at a time, where
 * the disk is consulted to settle upper and lower case. Refusal is signalled by an empty string,
 * which passes from the first step to the caller. Roots are stored without a trailing slash, so
 * "/" is the empty string, and the joining and prefix tests rely on that.
 */
#include "files/path_map.hpp"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace velmo {
namespace {

// Turns "/" into the empty string, so that adding "/" and a name never doubles the slash.
std::string without_trailing_slash(std::string p) {
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

// lstat lets a link whose target is gone count as present, so its exact spelling wins over a
// lookup ignoring case.
bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Appends one component to an existing POSIX folder, matching an entry that differs
// only in case when the name as written does not exist. Of several such entries the
// first in byte order wins, so the choice does not depend on the folder's order.
std::string join_component(const std::string& dir, const std::string& name) {
  std::string direct = dir + "/" + name;
  if (exists(direct)) return direct;
  std::string best;
  if (DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) best = e->d_name;
    }
    ::closedir(d);
  }
  // With no match the name is returned as written, which lets callers create a new file under it.
  return best.empty() ? direct : dir + "/" + best;
}

bool refused_character(unsigned char c, bool wildcards) {
  if (c < 32) return true;
  switch (c) {
    case '<': case '>': case '"': case '|': case ':': return true;
    case '*': case '?': return !wildcards;
    default: return false;
  }
}

// The cast matters: toupper is undefined for negative values, which bytes above 127 are where char
// is signed.
char upper(char c) { return char(std::toupper((unsigned char)c)); }

// When a match breaks off, the last "*" takes one more character and matching resumes behind it;
// earlier stars need no second try. For "*.txt" and "a.b.txt" the first dot fails at "b", and the
// star grows until it holds "a.b".
bool match_from(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || upper(p[pi]) == upper(n[ni]))) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

DriveMap make_drive_map(const Settings& s) {
  DriveMap m;
  std::string data;
  // A variable that is set but empty counts as unset.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    data = x;
  } else {
    const char* home = std::getenv("HOME");
    data = std::string(home && *home ? home : "") + "/.local/share";
  }
  m.drives.push_back({'C', without_trailing_slash(data + "/velmo/drive_c")});
  m.drives.push_back({'Z', ""});
  for (const auto& [key, value] : s.values) {
    // The key is the 7 characters "drives." and one letter, 8 in all; longer names are passed
    // over.
    if (key.size() == 8 && strncasecmp(key.c_str(), "drives.", 7) == 0 && std::isalpha((unsigned char)key[7])) {
      char letter = upper(key[7]);
      std::string root = without_trailing_slash(value);
      bool replaced = false;
      // A default is replaced in place, so each letter keeps one entry and find_drive may stop at
      // the first hit.
      for (auto& d : m.drives)
        if (d.letter == letter) d.root = root, replaced = true;
      if (!replaced) m.drives.push_back({letter, root});
    }
  }
  return m;
}

// The pointer leads into the map's vector and is valid only while that is neither changed nor
// destroyed.
const DriveMap::Drive* find_drive(const DriveMap& m, char letter) {
  letter = upper(letter);
  for (const auto& d : m.drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

std::string windows_path(const DriveMap& m, const std::string& posix) {
  const DriveMap::Drive* best = nullptr;
  for (const auto& d : m.drives) {
    // The prefix must end at a slash or at the end of the path, or "/media/usb2" would fall inside
    // "/media/usb". The empty root contains every absolute path and loses to any longer one.
    bool inside = posix.compare(0, d.root.size(), d.root) == 0 &&
                  (posix.size() == d.root.size() || posix[d.root.size()] == '/');
    if (inside && (!best || d.root.size() > best->root.size())) best = &d;
  }
  std::string rest = best ? posix.substr(best->root.size()) : posix;
  std::string out{best ? best->letter : 'Z', ':'};
  for (char c : rest) out += c == '/' ? '\\' : c;
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  if (out.size() == 2) out += '\\';
  return out;
}

std::string full_windows_path(std::string_view path, const std::string& current, bool wildcards) {
  std::string w(path);
  for (char& c : w)
    if (c == '/') c = '\\';
  // This runs after the slashes are turned, so "//server" is refused too.
  if (w.empty() || w.rfind("\\\\", 0) == 0) return {};
  const bool has_drive = w.size() >= 2 && std::isalpha((unsigned char)w[0]) && w[1] == ':';
  std::string base;  // a full path to start from, or "X:" for a rooted one
  size_t from = 0;
  if (has_drive) {
    const char letter = upper(w[0]);
    from = 2;
    if (w.size() > 2 && w[2] == '\\') base = std::string{letter, ':'};
    else if (current.size() >= 2 && upper(current[0]) == letter) base = current;
    else base = std::string{letter, ':'};
  } else if (w[0] == '\\') {
    if (current.size() < 2) return {};
    base = current.substr(0, 2);
  } else {
    if (current.size() < 2) return {};
    base = current;
  }
  // Components of the base, then of the path.
  std::vector<std::string> parts;
  // ".." removes the last component and does nothing at the root. With current "C:\Games",
  // "..\Saves\x.txt" drops "Games" and ends as "C:\Saves\x.txt". The base goes in unchecked; only
  // the path's own components are tested for refused characters.
  auto add = [&](std::string_view s, bool check) -> bool {
    size_t i = 0;
    while (i <= s.size()) {
      size_t j = s.find('\\', i);
      if (j == std::string_view::npos) j = s.size();
      std::string_view c = s.substr(i, j - i);
      if (c == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!c.empty() && c != ".") {
        if (check)
          for (unsigned char ch : c)
            if (refused_character(ch, wildcards)) return false;
        parts.emplace_back(c);
      }
      i = j + 1;
    }
    return true;
  };
  std::string out{upper(base[0]), ':'};
  add(std::string_view(base).substr(2), false);
  if (!add(std::string_view(w).substr(from), true)) return {};
  for (const std::string& p : parts) out += "\\" + p;
  if (out.size() == 2) out += '\\';
  if (out.size() >= kMaxWindowsPath) return {};
  return out;
}

// Each component is looked up inside the folder found so far, so the order cannot change. The
// result depends on what is on disk at the time and may differ after files are created.
std::string host_path(const DriveMap& m, const std::string& full) {
  if (full.size() < 2 || full[1] != ':') return {};
  const DriveMap::Drive* d = find_drive(m, full[0]);
  if (!d) return {};
  std::string out = without_trailing_slash(d->root);
  size_t i = 2;
  while (i < full.size()) {
    while (i < full.size() && full[i] == '\\') ++i;
    size_t j = full.find('\\', i);
    if (j == std::string::npos) j = full.size();
    if (j > i) out = join_component(out, full.substr(i, j - i));
    i = j;
  }
  return out.empty() ? "/" : out;
}

std::string posix_path(const DriveMap& m, const std::string& windows, const std::string& current) {
  const std::string full = full_windows_path(windows, current);
  return full.empty() ? std::string() : host_path(m, full);
}

std::string windows_parent(const std::string& full) {
  const size_t k = full.rfind('\\');
  if (k == std::string::npos) return full;
  // A separator at index 2 is the one after the drive and must stay, as "C:" alone would not be a
  // root.
  if (k <= 2) return full.substr(0, 2) + "\\";
  return full.substr(0, k);
}

// Empty for a drive's root such as "C:\".
std::string windows_leaf(const std::string& full) {
  const size_t k = full.rfind('\\');
  return k == std::string::npos ? full : full.substr(k + 1);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (match_from(pattern, name)) return true;
  // "x.*" also matches "x", as "*.*" matches names without a dot.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return match_from(pattern.substr(0, pattern.size() - 2), name);
  // Reached by patterns with another ending; "*.*" on "readme" fails the full match for want of a
  // dot, then succeeds above as "*".
  return false;
}

}  // namespace velmo

// Programs use Windows paths; the host uses POSIX ones. Drive letters map to folders
// (by default C: to $XDG_DATA_HOME/velmo/drive_c and Z: to /; the settings file's
// [drives] section adds or changes them, e.g. "D = /media/usb").
//
// Every element that takes a file name goes through here: the name is made a full
// Windows path against the current folder ("C:\Games\x.txt"), then mapped onto the host,
// where a component that does not exist as written is looked up ignoring case. Paths are
// UTF-8 on this side; engine texts are converted at the callers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/settings.hpp"

namespace velmo {

struct DriveMap {
  struct Drive {
    char letter;       // upper case
    std::string root;  // absolute POSIX folder, no trailing slash ("" for /)
  };
  std::vector<Drive> drives;
};

// A full Windows path, as Windows counts it, has fewer characters than this.
inline constexpr size_t kMaxWindowsPath = 260;

DriveMap make_drive_map(const Settings& s);

// The drive's folder, or null when the map has no such drive.
const DriveMap::Drive* find_drive(const DriveMap& m, char letter);

// "/home/kid/game.vel" -> "Z:\home\kid\game.vel" (or the deepest drive whose folder holds it).
std::string windows_path(const DriveMap& m, const std::string& posix_absolute);

// The path made absolute against `current` (a full Windows path) and tidied: drive in
// upper case, "\" between components ("/" is taken as "\"), "." and ".." applied, no
// trailing "\" except after the drive. A path without a drive is on the current drive;
// "X:name" on another drive starts at its root. Empty when the path cannot name a file:
// empty, a network path ("\\server"), a character that Windows refuses in names
// (< > " | : past the drive, control characters; "*" and "?" unless `wildcards`), or a
// result of kMaxWindowsPath characters or more.
std::string full_windows_path(std::string_view path, const std::string& current, bool wildcards = false);

// The host path of a full Windows path; empty when its drive is not mapped.
std::string host_path(const DriveMap& m, const std::string& full);

// Both steps: empty when the path is refused.
std::string posix_path(const DriveMap& m, const std::string& windows, const std::string& current);

// The folder part of a full Windows path ("C:\a\b.txt" -> "C:\a", "C:\b.txt" -> "C:\").
std::string windows_parent(const std::string& full);
// The name after the last "\".
std::string windows_leaf(const std::string& full);

// Windows wildcard matching ignoring ASCII case: "*" any run, "?" one character; a
// pattern "*.*" matches every name, with or without a dot.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace velmo

// Programs use Windows paths; the host uses POSIX ones. Drive letters map to folders
// (by default C: to $XDG_DATA_HOME/velmo/drive_c and Z: to /; the settings file's
// [drives] section adds or changes them, e.g. "D = /media/usb").
#pragma once
#include <string>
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

DriveMap make_drive_map(const Settings& s);

// "/home/kid/game.vel" -> "Z:\home\kid\game.vel" (or the deepest drive whose folder holds it).
std::string windows_path(const DriveMap& m, const std::string& posix_absolute);

// "C:\Games\x.txt" -> the POSIX path. Relative paths are resolved against `current`
// (a Windows path). A component that does not exist as written is looked up ignoring case.
std::string posix_path(const DriveMap& m, const std::string& windows, const std::string& current);

}  // namespace velmo

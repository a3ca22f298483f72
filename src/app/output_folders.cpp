/*
 * Creates a folder path level by level and words write failures as messages. Results come back as
 * text, and an empty string from the folder functions means success.
 */
#include "app/output_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velmo {

std::string make_folders(const std::string& dir) {
  std::string path;
  size_t start = 0;
  // Tries each longer prefix in turn: "a/b" gives "a", then "a/b". A leading slash gives an empty
  // prefix, skipped below.
  while (start <= dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    start = slash + 1;
    if (path.empty() || path == "." || path == "..") continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return "cannot make the folder " + path + ": a file of that name is in the way";
      continue;
    }
    // EEXIST is accepted because another process may create the folder after the stat.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      return "cannot make the folder " + path + ": " + std::strerror(errno);
  }
  return "";
}

std::string make_parent_folders(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : make_folders(file.substr(0, slash));
}

std::string cannot_write(const std::string& path) {
  // Saved first, since building the string could change errno.
  const int e = errno;
  return "cannot write " + path + (e ? std::string(": ") + std::strerror(e) : std::string());
}

}  // namespace velmo

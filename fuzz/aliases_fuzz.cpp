// The aliases file reader on any file: ALIASES.INI holds the input's first part, a program
// asks for the alias of the name in the second part (read through the language order),
// and sets the third part as its alias. What was set reads back, trimmed; nothing else in
// the file changes what the name's own section says.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "files/aliases.hpp"
#include "files/file_state.hpp"
#include "files/path_map.hpp"
#include "runtime/settings.hpp"
#include "values/codepage.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// A folder of this process's own, mapped as drive G:.
const std::string& folder() {
  static const std::string dir = [] {
    const char* shm = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string t = std::string(shm) + "/velmo-aliases-fuzz-XXXXXX";
    return std::string(::mkdtemp(t.data()));
  }();
  return dir;
}

bool plain(std::string_view s) {
  if (s.empty() || s.size() > 200) return false;
  if (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t') return false;
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x80 || c == '=' || c == '[' || c == ']' || c == '\\' || c == '/' || c == ':' || c == '*' ||
        c == '?' || c == '"' || c == '<' || c == '>' || c == '|' || c == '.')
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    const size_t end = k == 2 ? all.size() : all.find('\0', at);
    parts[k] = all.substr(at, end == std::string_view::npos ? all.size() - at : end - at);
    at = end == std::string_view::npos ? all.size() : end + 1;
  }
  static DriveMap drives = make_drive_map(parse_settings("[drives]\nG = " + folder() + "\n"));
  const std::string ini = folder() + "/ALIASES.INI";
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << parts[0];

  FilesState f;
  f.drives = &drives;
  f.current = "G:\\";
  const std::string name = std::string(parts[1]) + ".DAT";
  f.read_name = text_from_utf8(name);
  f.write_name = f.read_name;
  const int32_t language = int32_t(size % 3 == 0 ? 7 : 9);
  const Text before = file_alias_get(f, language, 9);
  check(before.length() <= 1023 || before.length() <= int32_t(name.size()));
  if (!plain(parts[1]) || !plain(parts[2])) return 0;
  f.error = false;
  file_alias_set(f, language, text_from_utf8(parts[2]));
  check(!f.error);
  const Text after = file_alias_get(f, language, 9);
  check(bytes_to_utf8(after.view()) == parts[2]);
  return 0;
}

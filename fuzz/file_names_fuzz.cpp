// Outside texts of the files code: an aliases file and the names and command lines a
// program gives. Setting a key and reading it back agree; full paths stay tidy.
#include <cstdint>
#include <string>
#include <string_view>

#include "files/aliases.hpp"
#include "files/path_map.hpp"
#include "files/programs.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool plain(std::string_view s) { return s.find_first_of("\r\n[]=") == std::string_view::npos; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // INI text, then section, key and value after three 0 bytes.
  std::string_view parts[4];
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const size_t end = k == 3 ? all.size() : all.find('\0', at);
    parts[k] = all.substr(at < all.size() ? at : all.size(), end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? all.size() : end + 1;
  }
  const std::string_view ini = parts[0], section = strip(parts[1]), key = strip(parts[2]);
  const std::string value(strip(parts[3]));
  velmo::ini_get(ini, section, key);
  if (plain(section) && plain(key) && plain(value) && !key.empty() && !section.empty()) {
    const std::string set = velmo::ini_set(ini, section, key, &value);
    const auto got = velmo::ini_get(set, section, key);
    check(got && *got == value);
    const std::string removed = velmo::ini_set(set, section, key, nullptr);
    check(removed.size() < set.size());
  }

  const std::string full = velmo::full_windows_path(all, "C:\\Games\\Level", true);
  if (!full.empty()) {
    check(full.size() < velmo::kMaxWindowsPath && full[1] == ':' && full[2] == '\\');
    check(full.find("\\..\\") == std::string::npos && full.find("\\\\") == std::string::npos);
    check(velmo::full_windows_path(full, "C:\\", true) == full);
  }
  velmo::split_windows_command_line(all);
  return 0;
}

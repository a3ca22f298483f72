/*
 * Reads the user's settings into a flat list of key and value pairs and looks values up in it.
 * load_settings takes the whole file into one string and hands it to parse_settings, which appends
 * a pair for each assignment. Repeated keys stay in file order, which the backward search in get
 * relies on.
 */
#include "runtime/settings.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace velmo {
namespace {

// The casts matter for bytes above 127, as in UTF-8 text: isspace is undefined for a negative
// char.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> Settings::get(std::string_view key) const {
  // The last occurrence wins, as when a user appends a corrected line.
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (same_key(it->first, key)) return it->second;
  return std::nullopt;
}

std::optional<long long> Settings::get_integer(std::string_view key) const {
  auto v = get(key);
  if (!v || v->empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Base 0 also takes prefixed numbers: "0x10" gives 16.
  long long n = std::strtoll(v->c_str(), &end, 0);
  // Overflow sets errno, and trailing text stops end early, so "12x" gives nothing.
  if (errno != 0 || *end != '\0') return std::nullopt;
  return n;
}

Settings parse_settings(std::string_view text) {
  Settings s;
  std::string section;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    // After a last line without a newline eol is npos; eol + 1 would wrap to 0 and the loop would
    // never end.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Matching both brackets guarantees two characters, so size - 2 cannot wrap; "[]" returns to
    // keys without a section.
    if (line.front() == '[' && line.back() == ']') {
      section = std::string(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trim(line.substr(0, eq)));
    if (key.empty()) continue;
    if (!section.empty()) key = section + "." + key;
    // Only the first "=" splits the line, so a value may contain more of them.
    s.values.emplace_back(std::move(key), std::string(trim(line.substr(eq + 1))));
  }
  return s;
}

std::string settings_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/velmo/velmo.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/velmo/velmo.ini";
}

// Read with stdio: a stream would set up the C++ locale machinery, which every start would
// pay for and nothing else in a run needs.
Settings load_settings() {
  FILE* f = std::fopen(settings_path().c_str(), "rb");
  if (!f) return {};
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  std::fclose(f);
  return parse_settings(text);
}

}  // namespace velmo

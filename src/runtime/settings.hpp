// The settings file, $XDG_CONFIG_HOME/velmo/velmo.ini (else ~/.config/velmo/velmo.ini):
// lines "key = value", "[section]" headers, ";" or "#" comments. Keys inside a section
// are read as "section.key"; key lookup ignores case.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo {

struct Settings {
  std::vector<std::pair<std::string, std::string>> values;

  std::optional<std::string> get(std::string_view key) const;
  // A whole decimal number, or nothing when the key is missing or not a number.
  std::optional<long long> get_integer(std::string_view key) const;
};

Settings parse_settings(std::string_view text);
std::string settings_path();
// The user's settings file; an empty set when it does not exist.
Settings load_settings();

}  // namespace velmo

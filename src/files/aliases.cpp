/*
 * Looks up and stores a file's display name in an INI text kept in that file's folder. Both entry
 * points use split_name to get the bare name, which is the key, and the INI path; they then load
 * the whole INI and work on it in memory. The getter takes f.read_name and tries several languages
 * through ini_get. The setter takes f.write_name, edits only the current language's section
 * through ini_set, and replaces the file only when the text changed. Failures set f.error, which
 * is not cleared here; an INI that cannot be read is no error for the getter.
 */
#include "files/aliases.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/file_io.hpp"
#include "files/path_map.hpp"
#include "platform/replace_file.hpp"
#include "runtime/language.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

// In bytes; applied when an alias is read, not when it is stored.
constexpr size_t kMaxAlias = 1023;

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The sizes are compared first because views have no terminating zero: strncasecmp must stay
// within both.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Line {
  // Both views point into the text given to lines_of, which must outlive them.
  std::string_view text;   // without its line end
  std::string_view ending;  // "\r\n", "\n" or "" for the last line
};

// Joining every text and ending gives back the input exactly, which lets ini_set keep untouched
// lines byte for byte. "a\r\nb" gives {"a", "\r\n"} and {"b", ""}; an empty input gives no lines.
std::vector<Line> lines_of(std::string_view ini) {
  std::vector<Line> out;
  size_t i = 0;
  while (i < ini.size()) {
    size_t j = ini.find('\n', i);
    if (j == std::string_view::npos) {
      out.push_back({ini.substr(i), {}});
      break;
    }
    // The j > i test keeps an empty line from looking at the byte before its own start.
    const size_t end = j > i && ini[j - 1] == '\r' ? j - 1 : j;
    out.push_back({ini.substr(i, end - i), ini.substr(end, j + 1 - end)});
    i = j + 1;
  }
  return out;
}

// "[name]" gives name; anything else nothing.
std::optional<std::string_view> section_of(std::string_view line) {
  line = strip(line);
  if (line.size() < 2 || line.front() != '[') return {};
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return {};
  return strip(line.substr(1, close - 1));
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
bool key_of(std::string_view line, std::string_view& key, std::string_view& value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = strip(line.substr(0, eq));
  value = strip(line.substr(eq + 1));
  return true;
}

bool read_whole(const std::string& host, std::string& out) {
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Replaces the file through a new one beside it, so that a failed write leaves the old. A
// new aliases file gets the mode of any file a program creates.
bool write_whole(const std::string& host, const std::string& text) { return replace_file(host, text, 0666); }

// The bare name (with its extension) and the host path of the folder's aliases file.
bool split_name(const FilesState& f, const Text& name, std::string& bare, std::string& ini_host) {
  std::string n = bytes_to_utf8(name.view());
  for (char& c : n)
    if (c == '/') c = '\\';
  // A folder named with a closing backslash still yields its own name: "C:\docs\" gives "docs".
  if (!n.empty() && n.back() == '\\') n.pop_back();
  size_t cut = n.rfind('\\');
  // Without a backslash the drive colon separates: "C:a.txt" gives bare "a.txt" and folder "C:".
  if (cut == std::string::npos) cut = n.rfind(':');
  bare = cut == std::string::npos ? n : n.substr(cut + 1);
  // The separator stays on the folder so that the INI name can be appended directly; an empty
  // folder leaves the path to be resolved against f.current.
  const std::string folder = cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
  const std::string full = full_windows_path(folder + "ALIASES.INI", f.current);
  ini_host = f.drives && !full.empty() ? host_path(*f.drives, full) : std::string();
  return !bare.empty() && !ini_host.empty();
}

std::string section_name(int32_t language) { return "LANGID " + std::to_string(language); }

}  // namespace

std::optional<std::string> ini_get(std::string_view ini, std::string_view section, std::string_view key) {
  bool inside = false;
  for (const Line& l : lines_of(ini)) {
    if (auto s = section_of(l.text)) {
      inside = same(*s, section);
      continue;
    }
    std::string_view k, v;
    if (inside && key_of(l.text, k, v) && same(k, key)) return std::string(v);
  }
  return {};
}

std::string ini_set(std::string_view ini, std::string_view section, std::string_view key, const std::string* value) {
  struct Owned {
    std::string text, ending;
  };
  std::vector<Owned> lines;
  for (const Line& l : lines_of(ini)) lines.push_back({std::string(l.text), std::string(l.ending)});
  std::string eol = "\r\n";  // for new lines: the file's own line end, else CR LF
  for (const Owned& l : lines)
    if (!l.ending.empty()) {
      eol = l.ending;
      break;
    }
  // Line indexes, npos while unset: the section's header, the key's line, and the section's last
  // non-blank line (at first the header). A new entry goes after `last`, so blank lines before the
  // next section stay below it.
  size_t sec = std::string::npos, found = std::string::npos, last = std::string::npos;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto s = section_of(lines[i].text)) {
      inside = sec == std::string::npos && same(*s, section);
      if (inside) sec = last = i;
      continue;
    }
    std::string_view k, v;
    if (!inside) continue;
    if (!strip(lines[i].text).empty()) last = i;
    if (found == std::string::npos && key_of(lines[i].text, k, v) && same(k, key)) found = i;
  }
  const std::string entry = value ? std::string(key) + "=" + *value : std::string();
  // Removing a key that is not there changes nothing, so the output equals the input.
  if (found != std::string::npos) {
    if (value) lines[found].text = entry;
    else lines.erase(lines.begin() + std::ptrdiff_t(found));
  } else if (value) {
    if (sec == std::string::npos) {
      // A last line without a line end would otherwise run together with the new header.
      if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = eol;
      lines.push_back({"[" + std::string(section) + "]", eol});
      lines.push_back({entry, eol});
    } else {
      if (lines[last].ending.empty()) lines[last].ending = eol;
      lines.insert(lines.begin() + std::ptrdiff_t(last + 1), Owned{entry, eol});
    }
  }
  std::string out;
  for (const Owned& l : lines) out += l.text + l.ending;
  return out;
}

Text file_alias_get(FilesState& f, int32_t current_language, int32_t system_language) {
  if (f.read_name.empty()) {
    f.error = true;
    return Text();
  }
  std::string bare, ini_host;
  if (!split_name(f, f.read_name, bare, ini_host)) {
    f.error = true;
    return Text();
  }
  const size_t dot = bare.rfind('.');
  // Only the last extension goes: "a.tar.gz" gives "a.tar".
  std::string result = dot == std::string::npos ? bare : bare.substr(0, dot);
  std::string ini;
  if (read_whole(ini_host, ini)) {
    // The table repeats languages already listed in front; `tried` skips the repeats.
    std::vector<int32_t> order = {current_language, system_language, 9};
    for (const LanguageRow& row : kLanguageTable) order.push_back(row.id);
    std::vector<int32_t> tried;
    // The aliases file is in the code page of its language: keys are the name's bytes.
    const std::string key(text_from_utf8(bare).view());
    for (int32_t id : order) {
      if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
      tried.push_back(id);
      auto v = ini_get(ini, section_name(id), key);
      // An empty alias counts as missing, and the next language is tried.
      if (v && !v->empty()) {
        if (v->size() > kMaxAlias) v->resize(kMaxAlias);
        return Text::from_string(*v);
      }
    }
  }
  return text_from_utf8(result);
}

void file_alias_set(FilesState& f, int32_t current_language, const Text& alias) {
  std::string bare, ini_host;
  if (f.write_name.empty() || !split_name(f, f.write_name, bare, ini_host)) {
    f.error = true;
    return;
  }
  // Trimmed first, so an alias of blanks alone removes the entry.
  Text value = alias;
  value.trim_left();
  value.trim_right();
  std::string ini;
  // With no aliases file yet, `ini` stays empty and ini_set builds the section and its line from
  // nothing.
  read_whole(ini_host, ini);
  const std::string key(text_from_utf8(bare).view());
  const std::string v(value.view());
  const std::string updated = ini_set(ini, section_name(current_language), key, value.empty() ? nullptr : &v);
  // Removing an alias that was never stored ends here, without creating a file.
  if (updated == ini) return;
  if (!write_whole(ini_host, updated)) f.error = true;
}

}  // namespace velmo

/*
 * Builds a folder that plays one program in a browser. pack_web copies the page's files, fonts and
 * music from one folder to another and puts the program beside them, then gives much of the same
 * data again as base64 text in scripts. The copied files pass through one shared buffer: read,
 * changed or encoded where needed, then written. The first required step that fails returns its
 * message, and what was written before it stays in place.
 */
#include "authoring/web_pack.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/replace_file.hpp"

namespace velmo {
namespace {

// fread gives 0 both at the end of the file and on an error, so ferror has to tell a whole file
// from a cut one. Binary mode keeps the bytes as they are.
bool read_all(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Through the one replacing routine: a reader never sees half a file, and a link planted
// in the folder is never followed.
bool write_all(const std::string& path, const std::string& bytes) { return replace_file(path, std::string_view(bytes)); }

// Makes one level, so the parent must exist. A path that is already there counts as success, which
// lets a program be packed again into the same folder.
bool make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// A JavaScript string literal of a name (quotes, backslashes and controls escaped).
std::string js_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c < 0x20 || c == '<') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string base64_text(std::span<const uint8_t> b) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for an input of fewer than two
  // bytes.
  for (; i + 2 < b.size(); i += 3) {
    const uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  // One or two bytes are left, filled up with = to four digits: 4D alone gives TQ==, 4D 61 gives
  // TWE=.
  if (i < b.size()) {
    const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < b.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string pack_web(std::span<const uint8_t> container, const std::string& program_name, const std::string& page_dir,
                     const std::string& out_dir) {
  // The name becomes a file directly in out_dir, so a / is refused, before any folder is made.
  if (program_name.empty() || program_name.find('/') != std::string::npos) return "bad program name " + program_name;
  if (!make_dir(out_dir) || !make_dir(out_dir + "/fonts")) return "cannot make the folder " + out_dir;
  std::string bytes, embed = "// The engine and the faces, for a page opened from file:// (which cannot fetch them).\n";
  for (const char* name : kWebPageFiles) {
    if (!read_all(page_dir + "/" + name, bytes)) return "cannot read " + page_dir + "/" + name + " (build the page: scripts/web)";
    if (std::strcmp(name, "index.html") == 0) {
      // The program comes with the page.
      const std::string app = "<script src=\"velmo-app.js\"></script>";
      const size_t at = bytes.find(app);
      if (at == std::string::npos) return page_dir + "/index.html: not the velmo page";
      // Plain scripts run in page order, so velmo-program.js has to stand before velmo-app.js for
      // window.VELMO_PROGRAM to be set when that one runs.
      bytes.insert(at, "<script src=\"velmo-program.js\"></script>\n");
    }
    if (std::strcmp(name, "velmo.wasm") == 0)
      embed += "window.VELMO_WASM = \"" + base64_text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) + "\";\n";
    if (std::strcmp(name, "velmo-asyncify.wasm") == 0 &&
        !write_all(out_dir + "/velmo-asyncify-embed.js",
                   "// The engine for browsers without JSPI, for a page opened from file://.\nwindow.VELMO_WASM_ASYNCIFY = \"" +
                       base64_text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) + "\";\n"))
      return "cannot write " + out_dir + "/velmo-asyncify-embed.js";
    // Comes after the steps above because index.html is changed in the buffer and must be written
    // with its added script.
    if (!write_all(out_dir + "/" + name, bytes)) return "cannot write " + out_dir + "/" + name;
  }
  std::vector<std::string> fonts;
  // A fonts folder that cannot be opened is not an error; VELMO_FONTS is then an empty object.
  if (DIR* d = ::opendir((page_dir + "/fonts").c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strlen(e->d_name) > 4 && std::strcmp(e->d_name + std::strlen(e->d_name) - 4, ".ttf") == 0) fonts.push_back(e->d_name);
    ::closedir(d);
  }
  // readdir promises no order; sorting makes the same fonts give the same velmo-embed.js.
  std::sort(fonts.begin(), fonts.end());
  embed += "window.VELMO_FONTS = {\n";
  for (const std::string& f : fonts) {
    if (!read_all(page_dir + "/fonts/" + f, bytes)) return "cannot read " + page_dir + "/fonts/" + f;
    if (!write_all(out_dir + "/fonts/" + f, bytes)) return "cannot write " + out_dir + "/fonts/" + f;
    embed += "  " + js_string(f) + ": \"" + base64_text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) + "\",\n";
  }
  embed += "};\n";
  // Music: the synthesizer's scripts, the soundfont, and the soundfont as text for file://.
  for (const char* f : {"js-synthesizer.min.js", "libfluidsynth-2.4.6.js", "TimGM6mb.sf2"}) {
    if (!read_all(page_dir + "/music/" + f, bytes)) continue;  // a page without music
    // The music folder is made once one of the three files has been read, so a page without music
    // gets none.
    if (!make_dir(out_dir + "/music") || !write_all(out_dir + "/music/" + f, bytes)) return "cannot write " + out_dir + "/music/" + f;
    if (std::strcmp(f, "TimGM6mb.sf2") == 0 &&
        !write_all(out_dir + "/music/velmo-soundfont.js",
                   "window.VELMO_SOUNDFONT = \"" + base64_text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) + "\";\n"))
      return "cannot write " + out_dir + "/music/velmo-soundfont.js";
  }
  // Written this late because `embed` gathers the engine in the first loop and the faces in the
  // font loop.
  if (!write_all(out_dir + "/velmo-embed.js", embed)) return "cannot write " + out_dir + "/velmo-embed.js";
  // Built by length, so zero bytes in the container survive. The program goes out twice: as its
  // own file, and as base64 in the script that index.html now loads.
  const std::string program(reinterpret_cast<const char*>(container.data()), container.size());
  if (!write_all(out_dir + "/" + program_name, program)) return "cannot write " + out_dir + "/" + program_name;
  const std::string carrier = "// The program this page plays.\nwindow.VELMO_PROGRAM = {name: " + js_string(program_name) +
                              ", data: \"" + base64_text(container) + "\"};\n";
  if (!write_all(out_dir + "/velmo-program.js", carrier)) return "cannot write " + out_dir + "/velmo-program.js";
  return "";
}

}  // namespace velmo

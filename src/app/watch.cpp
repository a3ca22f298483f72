#include "app/watch.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "app/source_run.hpp"
#include "authoring/source_parser.hpp"
#include "platform/headless/input_script.hpp"
#include "platform/replace_file.hpp"
#include "runtime/startup.hpp"

namespace velmo {
namespace {

// What tells a saved file from the one built: a save changes its time, size or inode.
struct FileMark {
  bool exists = false;
  long long size = 0, mtime_ns = 0, inode = 0;
  bool operator==(const FileMark&) const = default;
};

FileMark mark_of(const std::string& path) {
  FileMark m;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return m;
  m.exists = true;
  m.size = st.st_size;
  m.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  m.inode = (long long)st.st_ino;
  return m;
}

struct Watched {
  std::string source;
  uint8_t scramble_key = 0;
  bool headless = false;
  std::vector<std::string> files;  // the source first
  std::vector<FileMark> built;     // as they were when last built
  std::vector<FileMark> pending;   // a change seen, not yet settled
  int settled = 0;                 // ticks the change has stayed the same
};

std::vector<FileMark> marks(const Watched& w) {
  std::vector<FileMark> m;
  for (const std::string& f : w.files) m.push_back(mark_of(f));
  return m;
}

// An editor may write a file in several steps: on the desktop a change counts once it has
// held still for a few ticks. Headless saves are whole at once.
constexpr int kSettleTicks = 3;

bool watched_changed(void* ctx) {
  Watched& w = *static_cast<Watched*>(ctx);
  std::vector<FileMark> now = marks(w);
  if (now == w.built) {
    w.settled = 0;
    return false;
  }
  if (now != w.pending) {
    w.pending = now;
    w.settled = 0;
  } else {
    ++w.settled;
  }
  return w.headless || w.settled >= kSettleTicks;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Builds the source; its failure becomes a program that shows the message. The files to
// watch are taken again from the source read, so a newly named picture is watched too.
std::vector<uint8_t> build_watched(Watched& w) {
  std::vector<uint8_t> source, container;
  std::string error = read_whole_file(w.source, source);
  w.files = {w.source};
  if (error.empty()) {
    for (const std::string& f : files_named_by(std::string(source.begin(), source.end()), folder_of(w.source)))
      w.files.push_back(f);
  }
  w.built = w.pending = marks(w);
  w.settled = 0;
  if (error.empty() && build_container(w.source, source, w.scramble_key, container, error)) {
    std::fprintf(stderr, "velmo: %s built; running it\n", w.source.c_str());
    return container;
  }
  std::fprintf(stderr, "%s\nvelmo: waiting for %s to be saved again\n", error.c_str(), w.source.c_str());
  std::string board = message_board_source(name_of(w.source) + " does not build", error);
  std::vector<uint8_t> shown;
  std::vector<uint8_t> text(board.begin(), board.end());
  std::string never;
  build_container("message", text, w.scramble_key, shown, never);
  return shown;
}

std::vector<uint8_t> rebuild_watched(void* ctx) { return build_watched(*static_cast<Watched*>(ctx)); }

// --- the input script's save event ---

std::string parse_save(ScriptEvent& ev) {
  if (ev.words.size() != 2) return "expected save PATH \"TEXT\"";
  return "";
}

void deliver_save(HeadlessBackend&, const ScriptEvent& ev, void*) {
  // Through a new file and a rename, as editors save: the watcher never sees half a file.
  replace_file(ev.words[0], ev.words[1]);
}

}  // namespace

std::vector<std::string> files_named_by(const std::string& source, const std::string& folder) {
  std::vector<std::string> files;
  auto consider = [&](const std::string& name) {
    if (name.empty() || name.size() > 4096) return;
    const std::string path = name[0] == '/' ? name : folder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (const std::string& f : files)
      if (f == path) return;
    files.push_back(path);
  };
  // Quoted texts, outside comments (a # outside quotes ends the line).
  bool quoted = false, comment = false;
  std::string name;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\n') {
      quoted = comment = false;
      name.clear();
    } else if (comment) {
    } else if (quoted) {
      if (c == '"') {
        consider(name);
        quoted = false;
      } else if (c == '\\' && i + 1 < source.size()) {
        name += source[++i];
      } else {
        name += c;
      }
    } else if (c == '"') {
      quoted = true;
      name.clear();
    } else if (c == '#') {
      comment = true;
    }
  }
  return files;
}

std::string message_board_source(const std::string& title, const std::string& message) {
  // Lines wrapped to the board's width in a fixed-pitch face, as many as fit.
  constexpr size_t kColumns = 52;
  constexpr int kRows = 15;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= message.size() && int(lines.size()) < kRows) {
    size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    std::string line = message.substr(start, end - start);
    while (line.size() > kColumns && int(lines.size()) < kRows) {
      size_t cut = line.rfind(' ', kColumns);
      if (cut == std::string::npos || cut == 0) cut = kColumns;
      lines.push_back(line.substr(0, cut));
      line = line.substr(cut + (line[cut] == ' ' ? 1 : 0));
    }
    if (int(lines.size()) < kRows) lines.push_back(line);
    start = end + 1;
  }
  std::string s = "function main\n  do\n";
  s += "    caption_text " + quote_text(title) + "\n";
  s += "    status_text " + quote_text("Save the source to run it again") + "\n";
  s += "    textout textout_text=" + quote_text(title) +
       " graph_color=65535 textout_x=0.3 textout_y=9.4 textout_h=0.6 textout_bold=true\n";
  char y[16];
  for (size_t k = 0; k < lines.size(); ++k) {
    std::snprintf(y, sizeof y, "%.2f", 8.6 - 0.55 * double(k));
    s += "    textout textout_text=" + quote_text(lines[k]) +
         " graph_color=16777215 textout_x=0.3 textout_y=" + y + " textout_h=0.5 textout_courier=true\n";
  }
  s += "    while\n      while_cond true\n      while_body\n        wait\n";
  return s;
}

int run_watched(RunOptions& o, uint8_t scramble_key) {
  static Watched w;
  w.source = o.program;
  w.scramble_key = scramble_key;
  w.headless = o.headless;
  o.built = build_watched(w);
  RunRestarts restarts{&w, watched_changed, rebuild_watched};
  return run_engine(o, &restarts);
}

void register_save_event() { register_script_event(ScriptEventKind{"save", parse_save, deliver_save}); }

}  // namespace velmo

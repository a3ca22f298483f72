/*
 * Turns the words of a run command into a RunOptions record, and converts between word lists and
 * single text lines in both directions. Parsing walks the words once from the left, stores each
 * option as it is met and stops at the first error, so options before the faulty word are already
 * stored. A repeated option overwrites the earlier value, except that snapshots add up.
 */
#include "runtime/options.hpp"

#include <cerrno>
#include <cstdlib>

#include "files/time_values.hpp"

namespace velmo {
namespace {

// The empty string is refused first because strtoll would stop at once on its terminator and pass
// it as 0. errno is cleared beforehand since strtoll sets it on overflow but does not reset it on
// success.
bool parse_integer(const std::string& s, long long& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

}  // namespace

std::string parse_run_options(const std::vector<std::string>& w, RunOptions& o, bool program_given) {
  size_t i = 0;
  // Moves i onto the value, so the loop's own ++i then steps past it. The next word is taken
  // whatever it looks like, even one starting with two dashes.
  auto value = [&](const std::string& name, std::string& out) -> std::string {
    if (i + 1 >= w.size()) return "option " + name + " needs a value";
    out = w[++i];
    return "";
  };
  for (; i < w.size(); ++i) {
    const std::string& a = w[i];
    std::string v, err;
    long long n = 0;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--realtime") {
      o.realtime = true;
    } else if (a == "--max-ticks" || a == "--language" || a == "--tick-ms" || a == "--zoom") {
      if (!(err = value(a, v)).empty()) return err;
      if (!parse_integer(v, n) || n < 0) return "option " + a + " needs a whole number, not '" + v + "'";
      // The range test for --zoom must stand before its assignment; the last two branches are then
      // reached only by --tick-ms.
      if (a == "--max-ticks") o.max_ticks = n;
      else if (a == "--language") o.language = int(n);
      else if (a == "--zoom" && (n < 1 || n > 16)) return "option --zoom needs a whole number from 1 to 16";
      else if (a == "--zoom") o.zoom = int(n);
      else if (n < 1) return "option --tick-ms needs at least 1";
      else o.tick_ms = int(n);
    } else if (a == "--seed") {
      if (!(err = value(a, v)).empty()) return err;
      if (!parse_integer(v, n) || n < 0 || n > 4294967295LL)
        return "option --seed needs a whole number from 0 to 4294967295, not '" + v + "'";
      o.seed = uint32_t(n);
    } else if (a == "--start-time") {
      if (!(err = value(a, v)).empty()) return err;
      double t = 0;
      if (!parse_iso_time(v, t)) return "option --start-time needs a date and time like 2025-06-01T12:00:00, not '" + v + "'";
      o.start_time = t;
    } else if (a == "--watch") {
      o.watch = true;
    } else if (a == "--console") {
      o.console = true;
    } else if (a == "--command-line") {
      if (!(err = value(a, v)).empty()) return err;
      o.command_line = v;
    } else if (a == "--input") {
      if (!(err = value(a, o.input_file)).empty()) return err;
    } else if (a == "--record") {
      if (!(err = value(a, o.record_file)).empty()) return err;
    } else if (a == "--audio-out") {
      if (!(err = value(a, o.audio_out)).empty()) return err;
    } else if (a == "--cd-disc") {
      if (!(err = value(a, o.cd_disc)).empty()) return err;
    } else if (a == "--snapshot") {
      if (!(err = value(a, v)).empty()) return err;
      // Only the first colon splits, so "120:a:b.png" gives tick 120 and file "a:b.png".
      size_t colon = v.find(':');
      if (colon == std::string::npos) return "option --snapshot needs TICK:FILE.png";
      Snapshot s;
      std::string tick = v.substr(0, colon);
      s.file = v.substr(colon + 1);
      // -1 is kept for "exit", which is why a typed negative tick is refused.
      if (tick == "exit") s.tick = -1;
      else if (!parse_integer(tick, s.tick) || s.tick < 0) return "option --snapshot: bad tick '" + tick + "'";
      if (s.file.empty()) return "option --snapshot needs a file name";
      o.snapshots.push_back(s);
    } else if (a == "--") {
      // Stepping past the marker lets the program's name itself begin with two dashes.
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return "unknown option " + a;
    } else {
      // A word with a single dash, such as "-x", also ends the options here.
      break;
    }
  }
  if (program_given) {
    if (i < w.size()) return "unexpected word '" + w[i] + "' in VELMO_OPTIONS";
    return "";
  }
  if (i >= w.size()) return "no program given";
  o.program = w[i++];
  o.args.assign(w.begin() + long(i), w.end());
  return "";
}

// in_word is kept apart from cur so that a pair of quotes with nothing between them still yields
// an empty word. Quotes may open mid-word: a"b c"d gives the one word ab cd.
std::vector<std::string> split_option_words(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t' || c == '\n') && !quoted) {
      if (in_word) words.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(cur);
  return words;
}

std::string compose_command_line(const std::string& program, const std::vector<std::string>& args) {
  // The splitter ends a word at a control character or space outside quotes and keeps
  // one of two adjacent quotes, so a word is quoted when it holds either, and its
  // quotes are doubled.
  auto quote = [](const std::string& s) {
    bool needs = s.empty();
    // Unsigned, since bytes above 127 could otherwise be negative and pass as control characters.
    for (unsigned char c : s)
      if (c <= 32 || c == '"') needs = true;
    if (!needs) return s;
    std::string q = "\"";
    for (char c : s) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + "\"";
  };
  std::string line = quote(program);
  for (const auto& a : args) line += " " + quote(a);
  return line;
}

}  // namespace velmo

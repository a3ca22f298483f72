// Options of `velmo run` (also taken from VELMO_OPTIONS by a packed executable).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct Snapshot {
  long long tick = -1;  // -1: the last frame, at exit
  std::string file;
};

struct RunOptions {
  bool headless = false;
  bool realtime = false;
  std::optional<long long> max_ticks;
  std::optional<int> language;
  std::optional<std::string> command_line;
  std::optional<int> tick_ms;
  // --zoom: the desktop window's starting zoom (else the largest that fits); headless, the
  // board shown at this zoom as such a window would (else 1)
  std::optional<int> zoom;
  std::string input_file;
  std::string record_file;  // --record: the run's input written as an input script
  std::string audio_out;
  std::string cd_disc;            // headless: the fake disc's tracks (see platform/cd_audio.hpp)
  std::vector<Snapshot> snapshots;
  // The random generator's seed and the clock's start (a local time value, seconds since
  // 1601): headless runs take fixed ones unless these are given, desktop runs the clock's.
  std::optional<uint32_t> seed;
  std::optional<double> start_time;
  bool watch = false;    // --watch: build again and restart when the source changes
  bool console = false;  // --console: console output also to standard output in a window game
  std::string program;            // path of the program file
  // A program built in memory from its source form (`velmo run GAME.vsrc`): the container's
  // bytes, used in place of the program file's.
  std::vector<uint8_t> built;
  std::vector<std::string> args;  // the program's own arguments
};

// Parses run options from `argv` up to the program path; the words after it are the
// program's arguments. Returns an error message, empty on success. When
// `program_given` is set (a packed executable), every word is an option and the
// program path is left as it is.
std::string parse_run_options(const std::vector<std::string>& words, RunOptions& out, bool program_given);

// Splits VELMO_OPTIONS-style text into words (spaces separate, double quotes group).
std::vector<std::string> split_option_words(const std::string& text);

// The command line the program sees: the program path and its arguments, each quoted
// where the engine's word splitter needs it.
std::string compose_command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace velmo

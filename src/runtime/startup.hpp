// Start-up and exit: the environment a run is prepared in, the start sequence and the
// exit sequence that every way out of the engine passes.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include <string>

#include "files/path_map.hpp"
#include "loader/container.hpp"
#include "loader/locate.hpp"
#include "platform/screen.hpp"
#include "runtime/language.hpp"
#include "runtime/options.hpp"
#include "runtime/random.hpp"
#include "runtime/settings.hpp"

namespace velmo {

// Fatal exit codes.
constexpr int kExitBadContainer = 251;  // missing resource, container too small or wrong magic
constexpr int kExitNoWindow = 252;
constexpr int kExitNoMemory = 253;

struct RuntimeState {
  RunOptions options;
  Settings settings;
  DriveMap drives;
  LanguageSettings language;
  ScreenSizes screen;
  int half_full_w = 0, half_full_h = 0;
  int timer_ms = 55;
  RandomState random;
  // The clock of `time_now` in a run of virtual time: the local time value at tick 0;
  // the clock of the machine when absent.
  std::optional<double> start_time;
  std::string program_path;   // POSIX path of the program file
  std::string program_file;   // the same in Windows form (element 581)
  std::string command_line;   // exactly as the program sees it (element 244)
  uint32_t exit_code = 0;     // set by return_code
  uint8_t scramble_key = kDefaultScrambleKey;
  MappedFile file;            // the mapped program file, kept until exit
  Container container;
};

// Language choice: the "Language" setting (or --language), else the user's language;
// an identifier the table lacks leaves row 5.
void choose_language(RuntimeState& rt, int32_t configured_id, int32_t user_id);

// The seed of the random generator from the current local time, or from a local time value.
uint32_t seed_from_local_time();
uint32_t seed_from_time_value(double local_value);

// Start-up up to and including the container check. Returns 0 when the program can be
// loaded, else the exit code to end with.
int prepare_run(RuntimeState& rt, const RunOptions& options);

// Why a program cannot start: on standard error, and in a message dialog when nobody would
// read standard error (a program started from a file manager or menu, or a packed one).
void report_start_failure(const RunOptions& options, const std::string& why);

}  // namespace velmo

namespace velmo {

// `velmo run --watch`: a run that starts its program again, in the same window, whenever
// its source changes. The engine asks, every tick, whether the source changed; when it
// did, it stops the program and asks for the new container (a program that shows the
// build's message on the board when the build failed).
struct RunRestarts {
  void* ctx = nullptr;
  bool (*changed)(void* ctx) = nullptr;
  std::vector<uint8_t> (*rebuild)(void* ctx) = nullptr;
};

// The whole run: start-up, load, compile, window, the program, clean-up. Returns the
// exit code (the program's, or 251-253). With `restarts`, the program is run again from
// a new build whenever its source changes, until the window is closed (or the tick limit
// comes, or, headless, a program ends by itself).
int run_engine(const RunOptions& options, const RunRestarts* restarts = nullptr);

}  // namespace velmo

/*
 * Fills the run's state in a fixed order: settings come first because the drive map, scramble key
 * and language draw on them, then screen sizes, clock, random seed and program paths, and last the
 * program's container. The seed is taken from the start time when no seed is given, and the
 * command line is built from the program's path, so these steps cannot be swapped. A container
 * that cannot be opened is reported to the user and becomes an exit code; success gives 0.
 */
#include "runtime/startup.hpp"

#include "files/time_values.hpp"
#include "loader/file_kind.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "values/memory.hpp"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

namespace velmo {
namespace {

// realpath fails for a path that does not exist; an absolute path is then kept as given, and a
// relative one is joined to the working directory.
std::string absolute_path(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf)) return buf;
  if (!p.empty() && p[0] == '/') return p;
  if (::getcwd(buf, sizeof buf)) return std::string(buf) + "/" + p;
  return p;
}

}  // namespace

void report_start_failure(const RunOptions& options, const std::string& why) {
  std::fprintf(stderr, "velmo: %s\n", why.c_str());
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty display variable counts as unset, since a dialog needs a display to appear on.
  if (options.headless || ::isatty(2) || !((x11 && *x11) || (wayland && *wayland))) return;
  if (const GtkBackendTable* gtk = gtk_backend()) gtk->message_box("velmo", "velmo: " + why);
}

// A configured 0 means no choice was made. Only the low byte of the user's identifier is looked
// up, so 0x0407 becomes 0x07, while a configured identifier is looked up whole.
void choose_language(RuntimeState& rt, int32_t configured_id, int32_t user_id) {
  int32_t id = configured_id != 0 ? configured_id : (user_id & 0xFF);
  int row = language_row(id);
  if (row < 0) row = kDefaultLanguageRow;
  rt.language.start_index = row;
  select_language(rt.language, row);
}

uint32_t seed_from_local_time() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  struct tm lt {};
  time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &lt);
  return random_seed(uint32_t(lt.tm_min), uint32_t(lt.tm_sec), uint32_t(tv.tv_usec / 1000), uint32_t(lt.tm_mday));
}

uint32_t seed_from_time_value(double local_value) {
  const CalendarFields c = split_file_time(file_time_of(local_value));
  return random_seed(c.minute, c.second, c.ms, c.day);
}

int prepare_run(RuntimeState& rt, const RunOptions& options) {
  rt.options = options;
  rt.settings = load_settings();
  rt.drives = make_drive_map(rt.settings);
  // The cast keeps the low 8 bits, so 300 becomes 44; without a usable number the default key
  // stays.
  if (auto key = rt.settings.get_integer("ScrambleKey")) rt.scramble_key = uint8_t(*key);

  // System character set: the host's texts are UTF-8 and have none; the engine's
  // default code page stands in for it.
  rt.language.system_charset = charset_of_code_page(1252);

  int32_t configured = 0;
  // The option wins over the setting even when it is 0, which then selects the user's language.
  if (options.language) configured = *options.language;
  else if (auto v = rt.settings.get_integer("Language")) configured = int32_t(*v);
  choose_language(rt, configured, user_language_id());

  rt.screen = headless_screen_sizes();
  rt.half_full_w = rt.screen.full_w / 2;
  rt.half_full_h = rt.screen.full_h / 2;

  rt.timer_ms = options.tick_ms.value_or(55);
  // Headless runs repeat themselves: a fixed clock and so a fixed seed, unless told.
  if (options.start_time) {
    rt.start_time = options.start_time;
  } else if (options.headless) {
    double t = 0;
    parse_iso_time(kHeadlessStartTime, t);
    rt.start_time = t;
  }
  if (options.seed) rt.random.state = *options.seed;
  else if (rt.start_time) rt.random.state = seed_from_time_value(*rt.start_time);
  else rt.random.state = seed_from_local_time();

  rt.program_path = absolute_path(options.program);
  rt.program_file = windows_path(rt.drives, rt.program_path);
  rt.command_line = options.command_line ? *options.command_line
                                         : compose_command_line(rt.program_file, options.args);

  // A program built from its source in memory: its bytes stand in for the file's.
  if (!rt.options.built.empty()) {
    // The view must point into rt.options.built, the run's own copy, and not into the caller's
    // options; that vector must stay unchanged while the file is in use.
    rt.file = MappedFile{rt.options.built.data(), rt.options.built.size(), rt.program_path};
    if (ContainerStatus status = open_container(rt.file.data, rt.file.size, rt.container); status != ContainerStatus::ok) {
      report_start_failure(options, options.program + ": " + std::string(container_status_text(status)));
      return kExitBadContainer;
    }
    rt.container.scramble_key = rt.scramble_key;
    return 0;
  }
  // A program that cannot run says why before its exit status.
  errno = 0;
  // errno was cleared just before, so a value found after a failure does not stem from an earlier
  // call; if it is still 0, the general text is used.
  auto mapped = map_file(rt.program_path);
  if (!mapped) {
    if (errno == ENOMEM) out_of_memory();  // no address space for the file: memory ran out
    struct stat st {};
    const char* why = errno != 0 ? std::strerror(errno) : "cannot be read";
    // A directory is named as such whatever errno says.
    if (::stat(rt.program_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) why = "Is a directory";
    report_start_failure(options, options.program + ": " + why);
    return kExitBadContainer;
  }
  rt.file = *mapped;
  LocatedProgram located = locate_container({rt.file.data, rt.file.size});
  ContainerStatus status = open_container(located.bytes.data(), located.bytes.size(), rt.container);
  if (status != ContainerStatus::ok) {
    const std::string why(container_status_text(status));
    report_start_failure(options, options.program + ": " + not_a_program_text({rt.file.data, rt.file.size}, located, why));
    return kExitBadContainer;
  }
  rt.container.scramble_key = rt.scramble_key;
  return 0;
}

}  // namespace velmo

/*
 * Turns a command line into a child process and its result into a number. run_command_line first
 * collects ended children, then splits the line, has find_program look up the first word and hands
 * the path to spawn. finish then either waits for the exit status or puts the pid in g_detached,
 * the one piece of state shared here, which reap_children later empties. Lines that start no
 * program are tried as a drive change, then as a folder change, and last go to /bin/sh.
 */
#include "files/programs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "files/file_io.hpp"
#include "files/folders.hpp"
#include "files/path_map.hpp"
#include "values/codepage.hpp"

extern char** environ;

namespace velmo {
namespace {

// Children nobody waited for. finish adds them and reap_children removes them; without that wait
// an ended child would stay in the process table as a zombie.
std::vector<pid_t> g_detached;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The regular-file test matters because folders usually pass the X_OK check too. An empty path, as
// find_program passes when the mapping gives nothing, is simply not executable.
bool executable_file(const std::string& p) {
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool ends_with_ignoring_case(const std::string& s, const char* end) {
  const size_t n = std::char_traits<char>::length(end);
  // Strictly longer, so a name that is nothing but ".exe" is not cut down to an empty one.
  return s.size() > n && ::strcasecmp(s.c_str() + s.size() - n, end) == 0;
}

// The name as given, then without a Windows program ending.
std::vector<std::string> name_forms(const std::string& name) {
  // The full name stays first, so an exact match wins: "edit.EXE" is tried as "edit.EXE" and then
  // as "edit".
  std::vector<std::string> forms{name};
  if (ends_with_ignoring_case(name, ".exe") || ends_with_ignoring_case(name, ".com"))
    forms.push_back(name.substr(0, name.size() - 4));
  return forms;
}

// Returns a host path, or an empty string when no form of the name leads to an executable file.
// Each form goes through the mapping and PATH before the next form is tried.
std::string find_program(const FilesState& f, const std::string& name) {
  if (name.empty()) return {};
  // The colon counts as well, so "c:tool" is never looked up in PATH.
  const bool has_folder = name.find_first_of("\\/:") != std::string::npos;
  for (const std::string& form : name_forms(name)) {
    // Through the path mapping: a name with a folder, or one in the current folder.
    const std::string full = full_windows_path(form, f.current);
    const std::string host = f.drives && !full.empty() ? host_path(*f.drives, full) : std::string();
    if (executable_file(host)) return host;
    if (has_folder) continue;
    const char* path = std::getenv("PATH");
    // An unset and an empty PATH are treated alike and give these default folders.
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t i = 0;
    // The end position itself is still visited, so an empty last entry counts: "a:" gives "a" and
    // then ".", as an empty entry stands for the current directory.
    while (i <= dirs.size()) {
      size_t j = dirs.find(':', i);
      if (j == std::string::npos) j = dirs.size();
      const std::string dir = j > i ? dirs.substr(i, j - i) : ".";
      const std::string candidate = dir + "/" + form;
      if (executable_file(candidate)) return candidate;
      i = j + 1;
    }
  }
  return {};
}

// Starts argv[0] (a host path) in the current folder. Returns the child, or -1.
pid_t spawn(const FilesState& f, const std::vector<std::string>& args, bool detached) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay unchanged until posix_spawn has
  // returned.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  const std::string cwd = f.drives && !f.current.empty() ? host_path(*f.drives, f.current) : std::string();
  // With no mapped folder the child inherits the engine's own working directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The default-signal set and the mask stored in attr below have no effect without these two
  // flags.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (detached) {
    // No console: its own session, standard streams on /dev/null.
    flags |= POSIX_SPAWN_SETSID;
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  // The engine's own signal handling is not the child's.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // A signal that is ignored stays ignored across exec, so each is put back to its default action
  // explicitly.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGCHLD}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence the test of r.
  const int r = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return r == 0 ? pid : -1;
}

// Turns a started child into the result. A detached one gives 0 at once, whatever it does later;
// one ended by signal 9 gives 128 + 9 = 137.
double finish(pid_t pid, bool wait) {
  if (!wait) {
    g_detached.push_back(pid);
    return 0;
  }
  int status = 0;
  // A signal arriving in the engine can interrupt the wait; only that case is retried.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Strips control characters as well as spaces. The cast to uint8_t keeps UTF-8 bytes from 128 up
// from counting as negative and being stripped.
std::string trimmed(std::string s) {
  size_t a = 0;
  while (a < s.size() && uint8_t(s[a]) <= 32) ++a;
  size_t b = s.size();
  while (b > a && uint8_t(s[b - 1]) <= 32) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i >= line.size()) return out;
  // The program name: no backslash rules.
  std::string name;
  // A missing closing quote lets the name run to the end of the line. Text right behind the
  // closing quote starts the first argument: "a"b gives a and b.
  if (line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') name += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && !blank(line[i])) name += line[i++];
  }
  out.push_back(name);
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    // Blanks end an argument only outside quotes. A lone pair of quotes adds no character but
    // still yields an empty argument.
    while (i < line.size() && (quoted || !blank(line[i]))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Three backslashes and a quote give 3 / 2 = 1 backslash and, as 3 is odd, a literal quote
        // that leaves the quoted state alone.
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, '\\');
        // A blank after backslashes is left for the loop condition, so outside quotes it still
        // ends the argument.
        if (i < line.size() && (quoted || !blank(line[i]))) arg += line[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

double run_command_line(FilesState& f, const Text& command, bool wait) {
  reap_children();
  std::string line = bytes_to_utf8(command.view());
  size_t lead = 0;
  while (lead < line.size() && uint8_t(line[lead]) <= 32) ++lead;
  line.erase(0, lead);
  // A blank line counts as success and leaves the error flag as it was.
  if (line.empty()) return 0;

  std::vector<std::string> args = split_windows_command_line(line);
  const std::string program = args.empty() ? std::string() : find_program(f, args[0]);
  if (!program.empty()) {
    args[0] = program;
    const pid_t pid = spawn(f, args, !wait);
    // If the program was found but could not be started, control falls through to the cases below.
    if (pid > 0) return finish(pid, wait);
  }
  // No program: a drive letter, a change of folder, else the command interpreter.
  if (line.size() == 2 && line[1] == ':') return drive_change(f, line[0]) ? 0 : 1;
  // The character after "cd" must be one of these, so "cdplay" is not taken for a folder change,
  // while "cd.." passes ".." on.
  if (line.size() > 2 && ::strncasecmp(line.c_str(), "cd", 2) == 0 &&
      (line[2] == '\t' || line[2] == ' ' || line[2] == '.' || line[2] == '\\')) {
    return dir_change(f, text_from_utf8(trimmed(line.substr(2)))) ? 0 : 1;
  }
  const pid_t pid = spawn(f, {"/bin/sh", "-c", line}, !wait);
  if (pid > 0) return finish(pid, wait);
  f.error = true;
  return 1;
}

void reap_children() {
  std::vector<pid_t> left;
  for (pid_t pid : g_detached) {
    int status;
    // Zero means still running. A pid (ended) and -1 (no longer waitable) both drop the entry.
    if (::waitpid(pid, &status, WNOHANG) == 0) left.push_back(pid);
  }
  g_detached.swap(left);
}

}  // namespace velmo

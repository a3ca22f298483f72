// Running other programs. A command line is split into arguments the way Windows
// programs split theirs; the program is looked up through the path mapping (a name with
// a folder or drive), else in the current folder and then PATH, also without a ".exe" or
// ".com" ending. The child starts in the current folder with posix_spawn: no shell is
// involved unless no program was found, when /bin/sh -c runs the command line as the
// command interpreter would have.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "files/file_state.hpp"

namespace velmo {

// The program name (up to the first blank, or within quotes) and the arguments after it:
// 2n backslashes before a quote give n and the quote groups, 2n + 1 give n and a quote,
// other backslashes are kept, "" inside quotes gives one quote.
std::vector<std::string> split_windows_command_line(std::string_view line);

// `exec_program` (wait false: detached, without the console's streams) and `exec_wait`
// (wait true: shares them; the result is the exit code, 128 + n for a signal n).
// Failures give 1 with the error flag.
double run_command_line(FilesState& f, const Text& command, bool wait);

// Collects detached children that have ended.
void reap_children();

}  // namespace velmo

// The console: standard input, output and error for text-mode programs.
#pragma once
#include <cstdint>

namespace velmo {

struct ConsoleState {
  bool on = false;
  bool created = false;  // the engine opened a terminal window of its own
  int in_fd = -1, out_fd = -1, err_fd = -1;
  int terminal_pid = -1;
};

}  // namespace velmo

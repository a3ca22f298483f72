// `velmo run --watch GAME.vsrc`: the program runs again, in the same window, whenever its
// source or a file it names (pictures, sounds, music) is saved. A build that fails shows
// its message on the board and on standard error, and the window waits for the next save.
#pragma once
#include <string>
#include <vector>

#include "runtime/options.hpp"

namespace velmo {

// The quoted names of a source that are files beside it (or absolute paths): what a build
// reads besides the source itself.
std::vector<std::string> files_named_by(const std::string& source, const std::string& folder);

// A program that shows `message` on the board and waits: what runs while the source does
// not build. Its source form, built by the builder like any other.
std::string message_board_source(const std::string& title, const std::string& message);

// The whole watched run. Returns its exit status.
int run_watched(RunOptions& o, uint8_t scramble_key);

// The input script's `save PATH "TEXT"`: at its tick, a headless run writes TEXT into
// PATH as an editor saves a file, so that tests of --watch change the source at a tick
// they choose. Registered before the script is read.
void register_save_event();

}  // namespace velmo

// Running a program from its source form: `velmo run GAME.vsrc` builds the program in
// memory and runs it, as an interpreter runs a script. Also the checks that keep a wrong
// file from reaching the builder (a binary, a built program).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/options.hpp"

namespace velmo {

// Reads a whole file. Returns what is wrong ("PATH: Is a directory"), empty on success.
std::string read_whole_file(const std::string& path, std::vector<uint8_t>& out);

// A program file given by its source form: named NAME.vsrc.
bool is_source_name(const std::string& path);

// Why these bytes cannot be built: a built program, a binary file. Empty for text.
std::string source_problem(const std::string& path, const std::vector<uint8_t>& bytes);

// Builds and checks `source` (the bytes of `path`) into container bytes. `messages` gets
// what there is to say, safe to print: the errors (false) or the check's warnings (true).
bool build_container(const std::string& path, const std::vector<uint8_t>& source, uint8_t scramble_key,
                     std::vector<uint8_t>& container, std::string& messages);

// For a source program, builds it into `o.built`. Returns 0, or the exit status of a run
// that cannot start (the message is on standard error).
int build_for_run(RunOptions& o, uint8_t scramble_key);

}  // namespace velmo

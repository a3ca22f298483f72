// The `velmo` command line. A packed executable (one that carries a program) has no
// subcommands: it runs its program with all of its arguments.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "loader/locate.hpp"

namespace {

// Ties the first word of the command line to the function that gets the remaining words; that
// function's result becomes the exit status.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* usage;
};

const Command kCommands[] = {
    {"run", velmo::command_run, "run [OPTIONS] PROGRAM [ARGS...]   run a program"},
    {"build", velmo::command_build, "build SOURCE -o OUT.vel           build a container from source"},
    {"decompile", velmo::command_decompile, "decompile PROGRAM -o OUT.vsrc     container to source"},
    {"pack", velmo::command_pack, "pack PROGRAM -o EXECUTABLE        a copy of the engine carrying the program"},
    {"info", velmo::command_info, "info [--canonical] PROGRAM        buffers, counts, element tree"},
    {"extract", velmo::command_extract, "extract PROGRAM -o DIR            every image of the program as PNG files"},
};

// Also returns the exit status, so main can return the call directly: 2 when the text goes to
// stderr after a wrong command line, 0 when help was asked for.
int usage(FILE* to) {
  std::fprintf(to, "usage: velmo COMMAND ...\n");
  for (const Command& c : kCommands) std::fprintf(to, "  velmo %s\n", c.usage);
  std::fprintf(to,
               "run options: --headless --max-ticks N --language ID --command-line TEXT --input FILE\n"
               "             --snapshot TICK:FILE.png --audio-out FILE.wav --tick-ms MS --realtime\n");
  return to == stderr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Must come before the words are looked at. A packed executable started with no arguments still
  // runs its program instead of printing the usage, and a word such as "--help" reaches
  // run_packed.
  if (velmo::own_marker().size != 0) return velmo::run_packed(words);
  if (words.empty()) return usage(stderr);
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") return usage(stdout);
  // The command's own name is cut off: "run garden.vel" calls command_run with just "garden.vel".
  for (const Command& c : kCommands)
    if (words[0] == c.name) return c.run({words.begin() + 1, words.end()});
  std::fprintf(stderr, "velmo: unknown command '%s'\n", words[0].c_str());
  return usage(stderr);
}

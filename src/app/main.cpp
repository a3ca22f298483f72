// The `velmo` command line. A packed executable (one that carries a program) has no
// subcommands: it runs its program with all of its arguments.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/help.hpp"
#include "app/tutorial.hpp"
#include "loader/locate.hpp"
#include "runtime/startup.hpp"
#include "values/memory.hpp"

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"run", velmo::command_run},         {"build", velmo::command_build},
    {"check", velmo::command_check},
    {"decompile", velmo::command_decompile}, {"pack", velmo::command_pack},
    {"info", velmo::command_info},       {"extract", velmo::command_extract},
    {"tutorial", velmo::command_tutorial},
    {"blocks", velmo::command_blocks},
};

int try_help(const char* command) {
  if (command) std::fprintf(stderr, "Try 'velmo %s --help' for more information.\n", command);
  else std::fprintf(stderr, "Try 'velmo --help' for more information.\n");
  return 2;
}

int help(const std::vector<std::string>& words) {
  if (words.size() < 2) return velmo::print_overview(stdout), 0;
  if (const velmo::HelpCommand* c = velmo::find_help_command(words[1]))
    return velmo::print_command_help(stdout, *c), 0;
  std::fprintf(stderr, "velmo: no such command '%s'\n", words[1].c_str());
  return try_help(nullptr);
}

// Asks for help: "--help" among the words before "--" (for `run`, before the program).
bool wants_help(const std::string& command, const std::vector<std::string>& args) {
  static const char* const kValued[] = {"--max-ticks", "--language", "--command-line", "--input",
                                        "--record", "--snapshot", "--audio-out", "--tick-ms",
                                        "--cd-disc", "--seed", "--start-time", "--zoom"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
    if (command != "run") continue;
    if (a.empty() || a[0] != '-') return false;  // the program: the rest is its own
    for (const char* v : kValued)
      if (a == v) ++i;
  }
  return false;
}

// Memory running out in a tool: one line, then the status a run ends with in that case.
// `velmo run` puts its own message (in the program's language) in place of this one.
[[noreturn]] void tool_out_of_memory() {
  std::fputs("velmo: out of memory\n", stderr);
  std::_Exit(velmo::kExitNoMemory);
}

int commands(const std::vector<std::string>& words) {
  if (velmo::own_marker().size != 0) return velmo::run_packed(words);
  if (words.empty()) {
    std::fprintf(stderr, "velmo: no command given\n");
    return try_help(nullptr);
  }
  const std::string& first = words[0];
  if (first == "--help" || first == "-h") return velmo::print_overview(stdout), 0;
  if (first == "--version" || first == "-V") return velmo::print_version(stdout), 0;
  if (first == "help") return help(words);
  for (const Command& c : kCommands) {
    if (first != c.name) continue;
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (wants_help(first, args)) return velmo::print_command_help(stdout, *velmo::find_help_command(c.name)), 0;
    return c.run(args);
  }
  if (!first.empty() && first[0] == '-') std::fprintf(stderr, "velmo: unknown option '%s'\n", first.c_str());
  else std::fprintf(stderr, "velmo: unknown command '%s'\n", first.c_str());
  return try_help(nullptr);
}

}  // namespace

// Every allocation that fails, from the memory manager or through operator new anywhere
// (standard containers, libraries), ends in the out-of-memory handler, never in an abort.
int main(int argc, char** argv) {
  velmo::set_out_of_memory_handler(tool_out_of_memory);
  std::set_new_handler([] { velmo::out_of_memory(); });
  try {
    return commands(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    velmo::out_of_memory();
  } catch (const std::length_error&) {  // a size no container can hold
    velmo::out_of_memory();
  }
}

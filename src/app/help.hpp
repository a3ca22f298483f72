// The help of the command line: one table of commands and options that `velmo --help`,
// `velmo help COMMAND`, `velmo COMMAND --help` and the manual page are all made from.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace velmo {

struct HelpOption {
  const char* name;  // "--max-ticks"
  const char* arg;   // "N", or "" for a flag
  const char* text;  // one sentence or two
};

struct HelpCommand {
  const char* name;      // "run"
  const char* synopsis;  // "[OPTIONS] PROGRAM [ARGS...]"
  const char* summary;   // one line for the overview
  const char* text;      // a paragraph for `velmo help COMMAND` and the manual
  const HelpOption* options;
  int option_count;
};

struct HelpTopic {
  const char* heading;  // "EXIT STATUS"
  const char* text;     // paragraphs separated by blank lines
};

extern const char* const kVelmoVersion;
extern const char* const kVelmoDescription;

const HelpCommand* help_commands(int& count);
const HelpCommand* find_help_command(std::string_view name);
// The sections after the commands: exit status, environment, files.
const HelpTopic* help_topics(int& count);

void print_overview(std::FILE* to);
void print_command_help(std::FILE* to, const HelpCommand& c);
void print_version(std::FILE* to);

// The manual page velmo(1) in roff, made from the same table.
std::string manual_page_roff();

}  // namespace velmo

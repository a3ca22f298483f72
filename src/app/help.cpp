/*
 * Keeps the command-line help as constant tables and turns them into two forms: plain text wrapped
 * for a terminal, and roff source for the manual page. Each command row points to its option array
 * and carries that array's length, and both renderers walk the same rows, so a changed text shows
 * up in both. The plain-text path goes through print_wrapped, while the manual path goes through
 * roff and roff_paragraphs, which escape the text before it is joined to the markup. The tables
 * are constant, so the functions can be called in any order, and the pointers they hand out stay
 * valid for the whole run.
 */
#include "app/help.hpp"

#include <cstring>

#ifndef VELMO_VERSION
// Used when the build does not define the macro. A definition from outside must also expand to a
// string literal, because it initialises a const char* below.
#define VELMO_VERSION "0.0.0"
#endif

namespace velmo {

// A const object at namespace scope is normally private to its source file. The extern declaration
// in the header, seen first, is what lets other files link to this one and the next.
const char* const kVelmoVersion = VELMO_VERSION;
// The pieces join into one string with nothing between them, so a piece that ends in the middle of
// a sentence needs its own trailing space. There are no line breaks in it because each renderer
// fills the lines itself.
const char* const kVelmoDescription =
    "velmo runs programs of a visual programming language for children and beginners: games "
    "and animations on a board of 32 x 32-pixel squares in one 256-colour palette, with "
    "keyboard, mouse, joystick, sound, MIDI music, text, files, desktop controls and dialogs, "
    "a console and network games. It also builds programs from their source form, turns "
    "programs back into source, and packs a program into an executable of its own.";

namespace {

// Rows are printed in this order. An option whose second field is not empty takes a value, and
// wants_help in main.cpp has its own list of those names: a new one must be added there too.
// Otherwise its value is taken for the program, and a --help after it is no longer seen as a
// request for help.
const HelpOption kRunOptions[] = {
    {"--headless", "", "Run without a window: the board is kept in memory, time is virtual and "
                       "every run of the same program with the same input is the same: the "
                       "random numbers start from a fixed seed and the clock from "
                       "2025-06-01 12:00:00, unless --seed or --start-time say otherwise."},
    {"--seed", "N", "Start the random numbers from seed N (0 to 4294967295) instead of from the "
                    "start time."},
    {"--start-time", "TIME", "Let the program's clock start at TIME, a local date and time like "
                             "2025-06-01T12:00:00 (or with Z for UTC), and advance with the ticks. "
                             "Without it a desktop run reads the computer's clock."},
    {"--max-ticks", "N", "After N ticks behave as if the main window had been closed."},
    {"--language", "ID", "Show the program's texts in language ID (7 German, 9 English, 12 French "
                         "...), overriding the settings file and the environment."},
    {"--command-line", "TEXT", "The command line the program reads, verbatim, instead of the "
                               "program's path and ARGS."},
    {"--input", "FILE", "Take keyboard, mouse, joystick and window events from a script "
                        "(headless runs); see the input documentation for its format."},
    {"--record", "FILE", "Write every input event of a run, with its tick, as such a script, so "
                         "that a headless run can replay it; the seed and start time go in too."},
    {"--snapshot", "TICK:FILE.png", "Write the board as a PNG picture at tick TICK, or at the "
                                    "end of the run when TICK is 'exit'. May be given more "
                                    "than once."},
    {"--audio-out", "FILE.wav", "Write the mixed sound of a headless run to a WAV file "
                                "(22050 Hz, 16 bit, stereo)."},
    {"--cd-disc", "DISC", "In a headless run, a CD in the drive: its track lengths in seconds "
                          "(180,240.5,200), ';early=MS' for a drive that names the next track "
                          "early, ';open' for an open door, or 'none' for a drive without a disc."},
    {"--console", "", "Also print what the program writes with console_out and console_err "
                      "while its console is off (a window game's messages), on standard output "
                      "and error. The program still finds its console off."},
    {"--watch", "", "For a source (NAME.vsrc): build and start the program again, in the same "
                    "window, whenever the source or a picture, sound or tune it names is "
                    "saved. A build that fails shows its message in the window and waits for "
                    "the next save."},
    {"--zoom", "N", "Open the window at zoom N (1 to 16; each board pixel N x N screen pixels) "
                    "instead of the largest zoom that fits the screen; in a headless run, show "
                    "the board at zoom N as such a window would (zoom 1 otherwise)."},
    {"--tick-ms", "MS", "The length of one tick in milliseconds (55 by default)."},
    {"--realtime", "", "In a headless run, pace the ticks with the clock instead of running as "
                       "fast as possible."},
};

// The row for 'info' below gives the length of this array as a literal 1, so adding an option here
// means changing that number as well.
const HelpOption kInfoOptions[] = {
    {"--canonical", "", "Print instead the facts two programs are compared by, one a line: the "
                        "element forest with every reference, value and caption, texts by content, "
                        "media by size and hash. Two programs that do the same give the same lines."},
};

const HelpOption kOutputOption[] = {
    {"-o", "OUT", "Where to write the result."},
};

// A command can point to one array only, which is why -o is repeated here beside --web instead of
// being taken from kOutputOption. The length is the literal 2 in the 'pack' row.
const HelpOption kPackOptions[] = {
    {"-o", "OUT", "Where to write the result."},
    {"--web", "", "A folder with a web page that plays the program, instead of an executable."},
};

// The order here is the order in the command list and in the manual. Each name in the dispatch
// table of main.cpp must have a row here, since main.cpp dereferences the result of
// find_help_command for those names without a null test. The 'help' row has no partner there
// because main.cpp handles that word before it searches its table. A command without options has a
// null array and a count of 0, and the loops over options then do nothing.
const HelpCommand kCommands[] = {
    {"run", "[OPTIONS] PROGRAM [ARGS...]", "run a program",
     "Runs PROGRAM: a program container (.vel), a program's source form (NAME.vsrc, built in "
     "memory first; its build errors end the run with 251), an executable made by 'velmo "
     "pack', or a Windows executable that carries a program. The program opens its window on the desktop, "
     "or talks on the terminal when it is a console program. ARGS are the program's own "
     "command line. Alt+Enter switches between a window and the full screen.",
     kRunOptions, int(std::size(kRunOptions))},
    {"build", "SOURCE -o OUT.vel", "build a program container from source",
     "Reads a program in the source form (.vsrc) with the pictures, sounds and music it names, "
     "checks it as 'velmo check' does, and writes the program container OUT.vel. Messages are "
     "reported as FILE:LINE:COLUMN: message, with the form the element expects below. When there "
     "are errors nothing is written, and an old program at OUT is removed so that it is not run "
     "by mistake; warnings do not stop the build.",
     kOutputOption, 1},
    {"check", "SOURCE", "check a program's source without building it",
     "Reads SOURCE as 'velmo build' does and reports what cannot work (errors: a Text where a "
     "Number is needed, a line indented below an element that takes nothing below it, a "
     "misspelt name) and what is legal but almost surely a slip (warnings: a while without "
     "while_cond, a sprite parameter moved in a function). A comment '# ok: NAME' on a line "
     "silences the warning NAME there. Writes nothing; ends with 1 when there are errors.",
     nullptr, 0},
    {"decompile", "PROGRAM -o OUT.vsrc", "turn a program back into source",
     "Writes the source form of any program, with its pictures as PNG files and its sounds and "
     "music as WAV and MIDI files beside OUT.vsrc. Building the source again gives the same "
     "program.",
     kOutputOption, 1},
    {"pack", "[--web] PROGRAM -o EXECUTABLE|FOLDER", "make an executable (or a web page) that carries a program",
     "Writes a copy of the engine that runs PROGRAM when started, with all of its arguments. "
     "Run options can be given to it in the environment variable VELMO_OPTIONS. With --web, "
     "writes FOLDER: a page that plays PROGRAM in a web browser, from any static web server "
     "or opened from the folder itself (index.html).",
     kPackOptions, 2},
    {"info", "[--canonical] PROGRAM", "describe a program",
     "Prints the buffers of a program container, the counts of its values and its element "
     "tree.",
     kInfoOptions, 1},
    {"extract", "PROGRAM -o DIR", "write a program's media as files",
     "Writes every picture, background, sprite and map of a program as a PNG file, and every "
     "sound and music piece as a WAV or MIDI file, into the folder DIR.",
     kOutputOption, 1},
    {"tutorial", "[STEP]", "copy the tutorial's files here",
     "Copies the pictures of the tutorial (Mia's Cheese Hunt) into the current folder, and with "
     "STEP (1 to 8) that step's program too, from where velmo is installed. Files of the same "
     "name that are here already are kept.",
     nullptr, 0},
    {"blocks", "[--no-open] [--port N]", "make programs by snapping blocks, in the browser",
     "Opens the block editor in the browser: blocks on one side, the game on the other. It is "
     "served from this machine only (127.0.0.1), from the installed files, until Ctrl+C. "
     "--no-open prints the address without starting a browser; --port N serves on port N "
     "(default: a free one).",
     nullptr, 0},
    {"help", "[COMMAND]", "show help for velmo or one of its commands",
     "Without COMMAND, lists the commands; with it, describes that command and its options. "
     "'velmo COMMAND --help' does the same.",
     nullptr, 0},
};

// A blank line, written \n\n, separates paragraphs and becomes a .PP request in the manual. Single
// line breaks are not needed, as roff fills the lines.
const HelpTopic kTopics[] = {
    {"EXIT STATUS",
     "'velmo run' ends with the program's own exit code (modulo 256). 251 means the program "
     "file is missing or is not a valid program (or its source does not build), 252 that no main window could be opened and "
     "253 that memory ran out; the reason is printed on standard error first.\n\n"
     "The other commands end with 0 on success, 1 when they fail (a file that cannot be read "
     "or written, a program record larger than velmo accepts), 2 for a wrong command line "
     "and, like 'velmo run', 253 when memory ran out ('velmo: out of memory')."},
    {"ENVIRONMENT",
     "VELMO_OPTIONS holds run options for a packed executable, for example "
     "VELMO_OPTIONS='--headless --max-ticks 100'.\n\n"
     "LC_ALL, LC_MESSAGES and LANG choose the language of a program's texts when the settings "
     "file does not; XDG_CONFIG_HOME and XDG_DATA_HOME move the settings file and the drive "
     "folders."},
    {"FILES",
     "$XDG_CONFIG_HOME/velmo/velmo.ini (by default ~/.config/velmo/velmo.ini): the settings. "
     "Language = ID chooses the language; the [drives] section maps drive letters that "
     "programs use to folders (C = /home/me/velmo-c); SoundFont names a General MIDI "
     "soundfont.\n\n"
     "$XDG_DATA_HOME/velmo/drive_c (by default ~/.local/share/velmo/drive_c): drive C: of the "
     "programs, unless the settings map it elsewhere. Drive Z: is the root of the file "
     "system."},
};

// Wraps `text` at `width` columns, every line indented by `indent` spaces.
void print_wrapped(std::FILE* to, const char* text, int indent, int width) {
  // Works greedily: each round of the outer loop prints one output line and leaves p at the first
  // word that did not fit. An empty text prints nothing at all.
  const char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    // Reached for the second \n of a blank line, since the first is consumed at the end of the
    // line before it. So "a\n\nb" prints a, an empty line, then b, and the empty line gets no
    // indent.
    if (*p == '\n') {
      std::fputc('\n', to);
      ++p;
      continue;
    }
    // The column includes the indent, so width is the full line length and not the space left for
    // text.
    int col = indent;
    // An empty string padded to a field of indent characters gives the spaces; an indent of 0
    // gives none.
    std::fprintf(to, "%*s", indent, "");
    bool first = true;
    while (*p && *p != '\n') {
      const char* end = p;
      while (*end && *end != ' ' && *end != '\n') ++end;
      // Counts bytes, which equals columns as long as the texts are plain ASCII.
      int len = int(end - p);
      // The 1 is the space before the word. With width 78 and col at 70, a word of 7 fits exactly
      // (78) and one of 8 moves to the next line (79). The first word of a line is printed
      // whatever its length; if it could break here, p would stay put and the outer loop would
      // never end.
      if (!first && col + 1 + len > width) break;
      if (!first) std::fputc(' ', to), ++col;
      std::fwrite(p, 1, size_t(len), to);
      col += len;
      first = false;
      // Moves on only after the word is written, so a word refused above is still there for the
      // next line.
      p = end;
      while (*p == ' ') ++p;
    }
    std::fputc('\n', to);
    // Takes the line break that ended this line, which has just been printed. Left in place, it
    // would come out a second time as an empty line.
    if (*p == '\n') ++p;
  }
}

// Gives "--seed N" for an option with a value and just "--headless" for a flag, whose arg is an
// empty string and never null.
std::string option_label(const HelpOption& o) {
  std::string s = o.name;
  if (*o.arg) s += std::string(" ") + o.arg;
  return s;
}

// roff needs its own escapes for backslashes, dashes and a leading dot or quote.
std::string roff(const char* text) {
  std::string out;
  // The start of the text counts as the start of a line, because callers may put the result right
  // after a line break.
  bool line_start = true;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    // A dot or quote in the first column would make roff read the line as a request and drop it
    // from the text. The \& prints nothing but takes up the first position.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    line_start = c == '\n';
  }
  return out;
}

// Appends the text with .PP between its paragraphs and a line break after the last: "a\n\nb"
// becomes "a\n.PP\nb\n". Escaping before the split is harmless because roff leaves line breaks as
// they are. The closing line break matters to callers, whose next request must begin in the first
// column.
void roff_paragraphs(std::string& out, const char* text) {
  std::string t = roff(text);
  size_t pos = 0;
  while (true) {
    size_t next = t.find("\n\n", pos);
    // In the last paragraph next is npos, which is passed on as the length to mean the rest of the
    // string; subtracting pos from it would only work by accident of the clamp in substr.
    out += t.substr(pos, next == std::string::npos ? std::string::npos : next - pos) + "\n";
    if (next == std::string::npos) break;
    out += ".PP\n";
    pos = next + 2;
  }
}

}  // namespace

// Hands out the table itself, with its length in count. Callers own nothing and must not free it.
const HelpCommand* help_commands(int& count) {
  count = int(std::size(kCommands));
  return kCommands;
}

// Needs the exact name, in the same case, and returns null for an unknown one, which callers with
// user input have to test.
const HelpCommand* find_help_command(std::string_view name) {
  for (const HelpCommand& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

const HelpTopic* help_topics(int& count) {
  count = int(std::size(kTopics));
  return kTopics;
}

void print_version(std::FILE* to) { std::fprintf(to, "velmo %s\n", kVelmoVersion); }

void print_overview(std::FILE* to) {
  std::fprintf(to, "Usage: velmo COMMAND [ARGUMENTS...]\n\n");
  print_wrapped(to, kVelmoDescription, 0, 78);
  std::fprintf(to, "\nCommands:\n");
  for (const HelpCommand& c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(to,
               "\nOptions:\n  --help     show this help\n  --version  show the version\n\n"
               "'velmo help COMMAND' or 'velmo COMMAND --help' describes a command; "
               "'man velmo' has it all.\n");
}

void print_command_help(std::FILE* to, const HelpCommand& c) {
  std::fprintf(to, "Usage: velmo %s %s\n\n", c.name, c.synopsis);
  print_wrapped(to, c.text, 0, 78);
  if (c.option_count > 0) {
    std::fprintf(to, "\nOptions:\n");
    for (int i = 0; i < c.option_count; ++i) {
      const HelpOption& o = c.options[i];
      std::fprintf(to, "  %s\n", option_label(o).c_str());
      print_wrapped(to, o.text, 6, 78);
    }
  }
  // Written here for each command instead of being a row in the option tables, so it also appears
  // for commands that have no options.
  std::fprintf(to, "  --help\n      Show this help.\n");
}

// Builds the page as one string in the usual order of manual sections. Requests must start in the
// first column, so each piece appended here ends with a line break.
std::string manual_page_roff() {
  std::string out;
  // The third argument is the date, left empty so that the page depends only on the texts and the
  // version.
  out += ".TH VELMO 1 \"\" \"velmo " + std::string(kVelmoVersion) + "\" \"User Commands\"\n";
  // Tools such as whatis and apropos read this section and expect the form "name \- description"
  // on one line.
  out += ".SH NAME\nvelmo \\- run, build and pack programs of a visual language for children\n";
  out += ".SH SYNOPSIS\n";
  // Without .br, roff would fill the synopses together into one paragraph.
  for (const HelpCommand& c : kCommands)
    out += ".B velmo " + std::string(c.name) + "\n" + roff(c.synopsis) + "\n.br\n";
  out += ".B velmo\n\\-\\-help | \\-\\-version\n";
  out += ".SH DESCRIPTION\n";
  roff_paragraphs(out, kVelmoDescription);
  out += ".SH COMMANDS\n";
  for (const HelpCommand& c : kCommands) {
    // The quotes make the whole heading one argument. roff() does not escape double quotes, so a
    // synopsis must not contain any; the same holds for the option names and arguments below.
    out += ".SS \"velmo " + std::string(c.name) + " " + roff(c.synopsis) + "\"\n";
    roff_paragraphs(out, c.text);
    for (int i = 0; i < c.option_count; ++i) {
      const HelpOption& o = c.options[i];
      out += ".TP\n";
      // .BI alternates bold and italic and joins its arguments without a space, so the space sits
      // inside the first pair of quotes: .BI "\-\-seed " "N".
      if (*o.arg) out += ".BI \"" + roff(o.name) + " \" \"" + roff(o.arg) + "\"\n";
      else out += ".B " + roff(o.name) + "\n";
      // Option texts should stay a single paragraph: a .PP would end the indent that .TP started.
      roff_paragraphs(out, o.text);
    }
  }
  int topic_count = 0;
  // The call fills topic_count before the condition is first tested, and the count then runs down
  // to 0 as the pointer moves on.
  for (const HelpTopic* t = help_topics(topic_count); topic_count > 0; ++t, --topic_count) {
    out += ".SH " + std::string(t->heading) + "\n";
    roff_paragraphs(out, t->text);
  }
  out += ".SH EXAMPLES\n.nf\n";
  // These literals do not pass through roff(), so their dashes are escaped by hand. The .nf before
  // them keeps one command to a line until .fi.
  out += "velmo check garden.vsrc\nvelmo build garden.vsrc \\-o garden.vel\nvelmo run garden.vel\n";
  out += "velmo run \\-\\-headless \\-\\-max\\-ticks 100 \\-\\-snapshot exit:last.png garden.vel\n";
  out += "velmo pack garden.vel \\-o garden\n.fi\n";
  out += ".SH SEE ALSO\nThe user guide and the source-form tutorial in "
         "/usr/share/doc/velmo.\n";
  return out;
}

}  // namespace velmo

#include "app/commands.hpp"
#include "app/output_folders.hpp"
#include "app/source_run.hpp"
#include "app/watch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "authoring/builder.hpp"
#include "authoring/canonical.hpp"
#include "authoring/decompiler.hpp"
#include "authoring/sound_source.hpp"
#include "authoring/image.hpp"
#include "authoring/info.hpp"
#include "authoring/media_source.hpp"
#include "authoring/music_source.hpp"
#include "authoring/pack.hpp"
#include "authoring/web_pack.hpp"
#include "loader/file_kind.hpp"
#include "loader/locate.hpp"
#include "platform/replace_file.hpp"
#include "runtime/options.hpp"
#include "runtime/settings.hpp"
#include "runtime/startup.hpp"

namespace velmo {
namespace {

// Returns the exit status, so a command can report and leave in one statement.
int fail(const std::string& msg) {
  std::fprintf(stderr, "velmo: %s\n", msg.c_str());
  return 1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  // A folder opens as a stream of no sensible size: refuse it with the OS's reason.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return errno = EISDIR, false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // In one read where the size is known: the engine executable is tens of megabytes.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {  // 0 may be a file that does not know its size (procfs)
    out.resize(size_t(size));
    in.read(reinterpret_cast<char*>(out.data()), size);
    return in.gcount() == size;
  }
  in.clear();
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Every output is replaced whole through one routine: a failed write never leaves a
// half-written output where a good one stood, and nothing planted beside it is followed.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode = 0644) {
  return replace_file(path, bytes, mode);
}

// A wrong command line: what is wrong, where to read more, and status 2.
int usage_error(const char* command, const std::string& msg) {
  std::fprintf(stderr, "velmo: %s\nTry 'velmo %s --help' for more information.\n", msg.c_str(), command);
  return 2;
}

// "INPUT -o OUTPUT" in either order; "--" ends the options, so that a file may be named
// "-o" or "--x". Returns what is wrong, empty when nothing is.
std::string input_and_output(const std::vector<std::string>& a, std::string& in, std::string& out) {
  bool options = true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (options && a[i] == "--") {
      options = false;
    } else if (options && a[i] == "-o") {
      if (i + 1 >= a.size()) return "option -o needs a file name";
      // A repeated -o replaces the earlier one. The name is taken as it stands, even if it starts
      // with a dash.
      out = a[++i];
    } else if (options && a[i].size() > 1 && a[i][0] == '-') {
      // A lone "-" is too short to match and counts as a file name.
      return "unknown option '" + a[i] + "'";
    } else if (in.empty()) {
      in = a[i];
    } else {
      return "unexpected argument '" + a[i] + "'";
    }
  }
  if (in.empty()) return "no input file given";
  if (out.empty()) return "no output given (-o)";
  return "";
}

// Only the low 8 bits of the setting are kept: 257 acts as 1.
uint8_t scramble_key() {
  auto k = load_settings().get_integer("ScrambleKey");
  return k ? uint8_t(*k) : kDefaultScrambleKey;
}

// The container bytes of any program file.
std::string load_container(const std::string& path, std::vector<uint8_t>& file, std::span<const uint8_t>& bytes) {
  if (!read_file(path, file)) return path + ": " + std::strerror(errno);
  const LocatedProgram located = locate_container(file);
  bytes = located.bytes;
  Container check;
  if (ContainerStatus s = open_container(bytes.data(), bytes.size(), check); s != ContainerStatus::ok)
    return path + ": " + not_a_program_text(file, located, std::string(container_status_text(s)));
  return "";
}

}  // namespace

int command_run(const std::vector<std::string>& args) {
  RunOptions o;
  if (std::string err = parse_run_options(args, o, false); !err.empty()) return usage_error("run", err);
  if (o.watch) {
    if (!is_source_name(o.program)) return usage_error("run", "--watch runs a program's source form (NAME.vsrc)");
    if (!o.record_file.empty()) return usage_error("run", "--watch and --record do not go together");
    register_save_event();
    return run_watched(o, scramble_key()) & 255;
  }
  if (int code = build_for_run(o, scramble_key())) return code;
  return run_engine(o) & 255;
}

int run_packed(const std::vector<std::string>& args) {
  RunOptions o;
  if (const char* env = std::getenv("VELMO_OPTIONS"); env && *env) {
    // Bad options are reported through fail, but the comma operator then makes the status 2, as
    // for other usage errors.
    if (std::string err = parse_run_options(split_option_words(env), o, true); !err.empty())
      return fail("VELMO_OPTIONS: " + err), 2;
  }
  // Set after the options are parsed, so VELMO_OPTIONS can't select another program. The whole
  // command line goes to the program; none of it is read as engine options.
  o.program = "/proc/self/exe";
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating zero, so the length is passed on. If it fails, the /proc path
  // stays and still names this executable.
  if (n > 0) o.program.assign(buf, size_t(n));
  o.args = args;
  return run_engine(o) & 255;
}

// The page of the web build: VELMO_WEB_DIR, else beside an installation
// (PREFIX/share/velmo/web), else the build tree's (build/web, made by scripts/web).
std::string web_page_dir() {
  if (const char* d = std::getenv("VELMO_WEB_DIR"); d && *d) return d;
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, size_t(n));
    const std::string installed = exe.substr(0, exe.rfind('/')) + "/../share/velmo/web";
    if (::access((installed + "/velmo.wasm").c_str(), R_OK) == 0) return installed;
  }
#ifdef VELMO_BUILD_WEB_DIR
  return VELMO_BUILD_WEB_DIR;
#else
  return "";
#endif
}

int command_pack(const std::vector<std::string>& args) {
  std::string in, out;
  std::vector<std::string> rest;
  bool web = false;
  for (const std::string& a : args) {
    if (a == "--web") web = true;
    else rest.push_back(a);
  }
  if (std::string err = input_and_output(rest, in, out); !err.empty()) return usage_error("pack", err);
  std::vector<uint8_t> file, engine, packed;
  std::span<const uint8_t> container;
  if (std::string err = load_container(in, file, container); !err.empty()) return fail(err);
  Container check;
  if (ContainerStatus s = open_container(container.data(), container.size(), check); s != ContainerStatus::ok)
    return fail(in + ": " + std::string(container_status_text(s)));
  if (web) {
    // The program keeps its name, as a container (.vel), whatever carried it.
    std::string name = in.substr(in.rfind('/') + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty() || name == "." || name == "..") name = "program";
    if (std::string err = pack_web(container, name + ".vel", web_page_dir(), out); !err.empty()) return fail(err);
    return 0;
  }
  if (!read_file("/proc/self/exe", engine)) return fail("cannot read the engine executable");
  if (std::string err = pack_executable(engine, container, packed); !err.empty()) return fail(err);
  if (std::string why = make_parent_folders(out); !why.empty()) return fail(why);
  if (!write_file(out, packed, 0755)) return fail(cannot_write(out));
  return 0;
}

namespace {

// Builds and checks a source, printing every message (errors and warnings) on stderr.
// `read` tells whether the source could be read at all.
bool build_and_report(const std::string& in, std::vector<uint8_t>& container, bool& read) {
  std::vector<uint8_t> src;
  read = false;
  if (std::string why = read_whole_file(in, src); !why.empty()) return fail(why), false;
  read = true;
  std::string messages;
  const bool ok = build_container(in, src, scramble_key(), container, messages);
  if (!messages.empty()) std::fprintf(stderr, "%s\n", messages.c_str());
  return ok;
}

// A program container (or packed program) that an earlier build left: after a failed
// build it would run the old program as if it were the new one.
bool is_old_program(const std::string& path) {
  std::vector<uint8_t> bytes;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !read_file(path, bytes)) return false;
  return bytes.size() >= 3 && ((bytes[0] == 'V' || bytes[0] == 'R') && bytes[1] == 'E' && bytes[2] == 'L');
}

}  // namespace

int command_build(const std::vector<std::string>& args) {
  std::string in, out;
  if (std::string err = input_and_output(args, in, out); !err.empty()) return usage_error("build", err);
  std::vector<uint8_t> container;
  bool read = false;
  if (!build_and_report(in, container, read)) {
    if (read && is_old_program(out) && std::remove(out.c_str()) == 0)
      std::fprintf(stderr, "velmo: nothing built; removed the old %s so that it is not run by mistake\n", out.c_str());
    else
      std::fprintf(stderr, "velmo: nothing built; %s was not written\n", out.c_str());
    return 1;
  }
  if (std::string why = make_parent_folders(out); !why.empty()) return fail(why);
  if (!write_file(out, container)) return fail(cannot_write(out));
  return 0;
}

int command_check(const std::vector<std::string>& args) {
  std::string in;
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-' && a != "--") return usage_error("check", "unknown option '" + a + "'");
    if (a == "--") continue;
    if (!in.empty()) return usage_error("check", "unexpected argument '" + a + "'");
    in = a;
  }
  if (in.empty()) return usage_error("check", "no input file given");
  std::vector<uint8_t> container;
  bool read = false;
  return build_and_report(in, container, read) ? 0 : 1;
}

int command_decompile(const std::vector<std::string>& args) {
  std::string in, out;
  if (std::string err = input_and_output(args, in, out); !err.empty()) return usage_error("decompile", err);
  std::vector<uint8_t> file;
  std::span<const uint8_t> container;
  if (std::string err = load_container(in, file, container); !err.empty()) return fail(err);
  ProgramImage img;
  if (std::string err = read_image(container, scramble_key(), img); !err.empty()) return fail(in + ": " + err);
  // Images go next to the source, named after it: OUT.picture0.png and so on.
  const size_t slash = out.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : out.substr(0, slash + 1);
  std::string stem = out.substr(dir.size());
  if (stem.size() > 5 && stem.ends_with(".vsrc")) stem.resize(stem.size() - 5);
  std::vector<MediaFile> files;
  std::string text, err;
  if (!decompile_checked(img, stem, files, text, err)) return fail(in + ": cannot decompile: " + err);
  if (std::string why = make_folders(dir); !why.empty()) return fail(why);
  for (const MediaFile& f : files)
    if (!write_file(dir + f.name, f.bytes)) return fail(cannot_write(dir + f.name));
  if (!write_file(out, std::vector<uint8_t>(text.begin(), text.end()))) return fail(cannot_write(out));
  return 0;
}

int command_extract(const std::vector<std::string>& args) {
  std::string in, out;
  if (std::string err = input_and_output(args, in, out); !err.empty()) return usage_error("extract", err);
  std::vector<uint8_t> file;
  std::span<const uint8_t> container;
  if (std::string err = load_container(in, file, container); !err.empty()) return fail(err);
  ProgramImage img;
  if (std::string err = read_image(container, scramble_key(), img); !err.empty()) return fail(in + ": " + err);
  if (std::string why = make_folders(out); !why.empty()) return fail(why);
  for (const MediaFile& f : extract_media(img))
    if (!write_file(out + "/" + f.name, f.bytes)) return fail(cannot_write(out + "/" + f.name));
  for (const MediaFile& f : extract_sounds(img))
    if (!write_file(out + "/" + f.name, f.bytes)) return fail(cannot_write(out + "/" + f.name));
  for (const MediaFile& f : extract_music(img))
    if (!write_file(out + "/" + f.name, f.bytes)) return fail(cannot_write(out + "/" + f.name));
  return 0;
}

int command_info(const std::vector<std::string>& args) {
  // --canonical: the facts two containers are compared by, one per line.
  std::vector<std::string> files;
  bool options = true, canonical = false;
  for (const std::string& a : args) {
    // After "--" every argument is a file name, even "--canonical".
    if (options && a == "--") options = false;
    else if (options && a == "--canonical") canonical = true;
    else if (options && a.size() > 1 && a[0] == '-') return usage_error("info", "unknown option '" + a + "'");
    else files.push_back(a);
  }
  if (files.size() != 1) return usage_error("info", files.empty() ? "no program given" : "one program at a time");
  std::vector<uint8_t> file;
  std::span<const uint8_t> container;
  if (std::string err = load_container(files[0], file, container); !err.empty()) return fail(err);
  ProgramImage img;
  if (std::string err = read_image(container, scramble_key(), img); !err.empty()) return fail(files[0] + ": " + err);
  // Both listings go to standard output and errors to standard error, so the output can be piped
  // or compared.
  std::fputs((canonical ? canonical_listing(img) : describe_image(img)).c_str(), stdout);
  return 0;
}

}  // namespace velmo

/*
 * Takes a program's source file to container bytes in memory. build_for_run reads the file and
 * passes it to build_container, which first has source_problem turn away input that is not text
 * and only then calls the builder and writes the image. Problems travel as strings, and only
 * build_for_run prints them and turns them into an exit status.
 */
#include "app/source_run.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

#include "authoring/builder.hpp"
#include "authoring/image.hpp"
#include "loader/file_kind.hpp"
#include "loader/locate.hpp"
#include "runtime/startup.hpp"

namespace velmo {

std::string read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  // A folder opens as a stream of unknown size on Linux: say what it is instead.
  if (S_ISDIR(st.st_mode)) return path + ": " + std::strerror(EISDIR);
  std::ifstream in(path, std::ios::binary);
  // The stream need not leave a reason in errno, so a zero is reported as a refused access.
  if (!in) return path + ": " + std::strerror(errno ? errno : EACCES);
  out.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return path + ": cannot be read";
  return "";
}

// The suffix alone is 5 characters, so a file named just ".vsrc" does not count.
bool is_source_name(const std::string& path) { return path.size() > 5 && path.ends_with(".vsrc"); }

std::string source_problem(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Text with a stray control byte is left to the builder, which says where it is; a file
  // with NUL bytes or of a known binary kind is no source at all.
  const bool has_nul = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
  const std::string known = describe_file_kind(bytes);
  if (!has_nul && (known.empty() || known == "a text file")) return "";
  const std::span<const uint8_t> b(bytes);
  const LocatedProgram located = locate_container(b);
  Container c;
  if (located.kind != ProgramKind::unknown && !located.bytes.empty() &&
      open_container(located.bytes.data(), located.bytes.size(), c) == ContainerStatus::ok)
    return path + ": a built program, not a source form: run it with 'velmo run " + path +
           "', or get its source back with 'velmo decompile " + path + " -o NAME.vsrc'";
  std::string kind = describe_file_kind(b);
  if (kind.empty()) kind = "a binary file";
  return path + ": not a source form: it is " + kind +
         "; velmo builds from a program's source form, a text file (docs/source-format.md)";
}

bool build_container(const std::string& path, const std::vector<uint8_t>& source, uint8_t scramble_key,
                     std::vector<uint8_t>& container, std::string& messages) {
  messages.clear();
  if (std::string why = source_problem(path, source); !why.empty()) {
    messages = why;
    return false;
  }
  ProgramImage img;
  SourceError err;
  std::vector<SourceError> found;
  const bool ok = build_program(std::string(source.begin(), source.end()), path, img, err, &found);
  int errors = 0, warnings = 0;
  for (const SourceError& m : found) {
    messages += printable(m.text()) + "\n";
    (m.warning ? warnings : errors) += 1;
  }
  // A lone error speaks for itself and gets no tally. Two errors and one warning end with "2
  // errors, 1 warning".
  if (errors > 1 || warnings > 0)
    messages += std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") + std::to_string(warnings) +
                (warnings == 1 ? " warning\n" : " warnings\n");
  // Drops the last line break because build_for_run adds its own when printing.
  if (!messages.empty()) messages.pop_back();
  if (!ok) return false;
  // Reached only on success, so after a failure the caller's container still has its old contents.
  container = write_image(img, scramble_key);
  return true;
}

// For any other kind of program this returns 0 and leaves o.built alone. Warnings are printed even
// when the build succeeds.
int build_for_run(RunOptions& o, uint8_t scramble_key) {
  if (!is_source_name(o.program)) return 0;
  std::vector<uint8_t> source;
  if (std::string why = read_whole_file(o.program, source); !why.empty()) {
    std::fprintf(stderr, "velmo: %s\n", why.c_str());
    return kExitBadContainer;
  }
  std::string messages;
  const bool built = build_container(o.program, source, scramble_key, o.built, messages);
  if (!messages.empty()) std::fprintf(stderr, "%s\n", messages.c_str());
  return built ? 0 : kExitBadContainer;
}

}  // namespace velmo

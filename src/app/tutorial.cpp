/*
 * Finds the folder with the tutorial's files and copies its pictures, and on request one step's
 * program, into the current folder. tutorial_folder accepts only a folder that steps_in finds
 * steps in, and command_tutorial relies on that when it names the highest step. Files already
 * present are kept, so the command can be repeated for the next step.
 */
#include "app/tutorial.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velmo {
namespace {

namespace fs = std::filesystem;

std::string own_folder() {
  char buf[4096];
  // readlink does not end the text with a zero byte, so the string is built from the returned
  // length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  const std::string exe(buf, size_t(n));
  return exe.substr(0, exe.rfind('/'));
}

// The step names found in the folder: step1, step2, ... in order.
std::vector<int> steps_in(const std::string& folder) {
  std::vector<int> steps;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // "step" and ".vsrc" take 9 characters, so a longer name has something between them:
    // "step12.vsrc" has 11 and leaves "12".
    if (name.size() > 9 && name.starts_with("step") && name.ends_with(".vsrc")) {
      const std::string digits = name.substr(4, name.size() - 9);
      // Digits only, and at most three of them, so stoi can neither throw nor overflow.
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 4)
        steps.push_back(std::stoi(digits));
    }
  }
  // A directory is listed in no particular order; callers use back() as the highest step.
  std::sort(steps.begin(), steps.end());
  return steps;
}

// Copies a file into the current folder unless one of that name is there: a reader's own
// changes are never overwritten. Returns false (with the reason printed) on a failure.
bool copy_here(const fs::path& from, int& copied, int& kept) {
  // A bare file name is relative, which makes the current folder the target.
  const fs::path to = from.filename();
  std::error_code ec;
  if (fs::exists(to, ec)) {
    std::printf("  %s is here already: kept\n", to.c_str());
    ++kept;
    return true;
  }
  if (!fs::copy_file(from, to, ec)) {
    std::fprintf(stderr, "velmo: cannot copy %s here: %s\n", from.c_str(), ec.message().c_str());
    return false;
  }
  // copy_file can carry over the mode of the installed file, which may be read-only; the copy is
  // meant to be edited by its owner.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  ec);
  std::printf("  %s\n", to.c_str());
  ++copied;
  return true;
}

}  // namespace

// The first folder that qualifies wins, so the files beside the running executable come before
// those of a system-wide install. Returns an empty string when none does.
std::string tutorial_folder() {
  std::vector<std::string> candidates;
  const std::string own = own_folder();
#ifdef VELMO_INSTALL_DATA_RELDIR
  if (!own.empty()) candidates.push_back(own + "/../" VELMO_INSTALL_DATA_RELDIR "/tutorial");
#endif
#ifdef VELMO_SOURCE_TUTORIAL_DIR
  candidates.push_back(VELMO_SOURCE_TUTORIAL_DIR);
#endif
  candidates.push_back("/usr/local/share/velmo/tutorial");
  candidates.push_back("/usr/share/velmo/tutorial");
  for (const std::string& c : candidates) {
    std::error_code ec;
    if (fs::is_directory(c, ec) && !steps_in(c).empty()) return fs::weakly_canonical(c, ec).string();
  }
  return "";
}

int command_tutorial(const std::vector<std::string>& args) {
  const std::string folder = tutorial_folder();
  if (folder.empty()) {
    std::fprintf(stderr, "velmo: the tutorial's files are not installed with this velmo (see docs/tutorial.md)\n");
    return 1;
  }
  const std::vector<int> steps = steps_in(folder);
  // Returns 2, the status for a wrong command line. steps.back() is valid because the folder was
  // accepted only with at least one step in it.
  auto usage = [&](const std::string& why) {
    std::fprintf(stderr, "velmo: %s\nThe steps are 1 to %d: 'velmo tutorial 1' copies the first one here.\n",
                 why.c_str(), steps.back());
    return 2;
  };
  if (args.size() > 1) return usage("one step at a time");
  int step = 0;
  if (args.size() == 1) {
    std::string a = args[0];
    // Both "3" and "step3" are accepted.
    if (a.starts_with("step")) a = a.substr(4);
    // The order matters: stoi runs only once the text is known to be one to three digits.
    if (a.empty() || a.size() > 3 || a.find_first_not_of("0123456789") != std::string::npos ||
        std::find(steps.begin(), steps.end(), std::stoi(a)) == steps.end())
      return usage("no step '" + args[0] + "' in the tutorial");
    step = std::stoi(a);
  }
  std::printf("From %s:\n", folder.c_str());
  int copied = 0, kept = 0;
  std::error_code ec;
  std::vector<fs::path> pictures;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") pictures.push_back(e.path());
  // Sorted so that the printed list is the same on each run.
  std::sort(pictures.begin(), pictures.end());
  // Stops at the first failure; files copied before it stay.
  for (const fs::path& p : pictures)
    if (!copy_here(p, copied, kept)) return 1;
  if (step > 0 && !copy_here(fs::path(folder) / ("step" + std::to_string(step) + ".vsrc"), copied, kept)) return 1;
  if (step > 0)
    std::printf("Run it: velmo run step%d.vsrc\n", step);
  else
    std::printf("The pictures are here; 'velmo tutorial 1' copies step 1 too (steps 1 to %d).\n", steps.back());
  return 0;
}

}  // namespace velmo

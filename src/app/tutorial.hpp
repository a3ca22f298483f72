// `velmo tutorial [STEP]`: the tutorial's pictures (and a step's program) copied into the
// current folder, from wherever this velmo's installation keeps them.
#pragma once
#include <string>
#include <vector>

namespace velmo {

// The folder of the tutorial's files: beside this executable's installation
// (PREFIX/share/velmo/tutorial), the source tree it was built from, or the system's.
// Empty when none is found.
std::string tutorial_folder();

int command_tutorial(const std::vector<std::string>& args);

}  // namespace velmo

// The decompiler: any program container image back to source text.
#pragma once
#include <string>

#include "authoring/image.hpp"

namespace velmo {

std::string decompile_program(const ProgramImage& img);

}  // namespace velmo

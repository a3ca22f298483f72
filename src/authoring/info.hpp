// `velmo info`: a readable summary of a container.
#pragma once
#include <string>

#include "authoring/image.hpp"

namespace velmo {

std::string describe_image(const ProgramImage& img);

}  // namespace velmo

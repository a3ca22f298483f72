// Every container a test writes also checks the decompiler: its source must build into
// the same program (canonical comparison), or decompiling must refuse it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "authoring/decompiler.hpp"
#include "authoring/image.hpp"

namespace velmo {

inline void expect_decompiles_alike(const std::vector<uint8_t>& bytes, uint8_t key) {
  ProgramImage img;
  if (!read_image(bytes, key, img).empty()) return;  // not a program
  std::string error;
  const std::string source = decompile_program(img, error);
  // A program the source form cannot hold is refused, naming what it cannot write.
  if (!error.empty()) {
    EXPECT_TRUE(error.find("element") != std::string::npos || error.find("language") != std::string::npos) << error;
    return;
  }
  EXPECT_EQ(rebuilt_difference(img, source), "") << source;
}

}  // namespace velmo

// The canonical form of a container: one line per fact that decides what the program
// does or shows, so that two containers compare by value. Texts are given by their
// contents in every language block (their numbering is left aside), standard elements by
// their IMPORT name (the IMPORT order is left aside), and numbers and logic values that
// elements refer to by value. Buffer names, extra fields, the palette, CLASS and STRUC,
// which the engine never reads, are left out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "authoring/image.hpp"

namespace velmo {

std::string canonical_listing(const ProgramImage& img);

// The buffer by which the loader reads an element's data index: variables of GLOBAL
// and LOCAL by their type, list index and step as Numbers, any other element by its data
// block.
int typed_buffer(bool in_program, const Element& e);

// Global variables that live in their value's entry (those outside a list of two or
// more): (buffer, index) -> the first such GLOBAL element. Any other variable whose value
// is that entry shares it: a write to one is seen through the other.
using LivingValues = std::map<std::pair<int, int32_t>, int32_t>;
LivingValues living_values(const ProgramImage& img);

// The GLOBAL element whose entry element i of GLOBAL (or LOCAL) shares, or -1.
int32_t shared_owner(const ProgramImage& img, const LivingValues& living, bool in_global, int32_t i);

// The first line where two listings differ, as "LINE_A | LINE_B"; empty when they are
// equal.
std::string canonical_difference(const std::string& a, const std::string& b);

}  // namespace velmo

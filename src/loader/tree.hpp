// The shape of an element array: parent and subtree size of every element, from the
// has-children and has-next-sibling flags of a pre-order forest.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "loader/element.hpp"

namespace velmo {

struct TreeShape {
  std::vector<int32_t> parent;  // -1 at the top level
  std::vector<int32_t> size;    // subtree size, itself included
};

// Elements at the top level are all roots, whatever their has-next-sibling flag. A
// subtree that is never closed ends with the array.
TreeShape tree_shape(std::span<const Element> elements);

// The children of element `i`, in order.
std::vector<int32_t> children_of(const TreeShape& t, int32_t i);

// The top-level elements, in order.
std::vector<int32_t> roots_of(const TreeShape& t);

// The first element that lies more than `budget` levels deep (a top-level element lies
// at level 1), or -1 when none does. Found without recursion, so that it can guard the
// walks that recurse.
int32_t first_too_deep(const TreeShape& t, int32_t budget);

// What a tool or a run says of such an element: "PROGRAM element 17 (add) lies deeper
// than the 1024 levels elements may nest".
std::string too_deep_text(const char* array, int32_t element, const std::string& what);

}  // namespace velmo

// The shape of an element array: parent and subtree size of every element, from the
// has-children and has-next-sibling flags of a pre-order forest.
#pragma once
#include <cstdint>
#include <span>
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

}  // namespace velmo

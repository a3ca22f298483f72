/*
 * Rebuilds nesting from a flat pre-order array in one pass with an explicit stack. The resulting
 * parent links and subtree sizes drive the other functions: sizes let them step from sibling to
 * sibling, parents give levels.
 */
#include "loader/tree.hpp"

#include "runtime/checked_size.hpp"

namespace velmo {

TreeShape tree_shape(std::span<const Element> el) {
  TreeShape t;
  const int32_t n = int32_t(el.size());
  t.parent.assign(size_t(n), -1);
  t.size.assign(size_t(n), 1);
  std::vector<int32_t> open;       // open parents, innermost last
  std::vector<char> next_at_depth;  // has-next flag of the latest element at each depth
  for (int32_t i = 0; i < n; ++i) {
    size_t depth = open.size();
    t.parent[size_t(i)] = open.empty() ? -1 : open.back();
    if (next_at_depth.size() <= depth) next_at_depth.resize(depth + 1);
    next_at_depth[depth] = (el[size_t(i)].flags & kHasNext) != 0;
    if (el[size_t(i)].flags & kHasChildren) {
      open.push_back(i);
      continue;
    }
    // A last sibling closes its parent, which may itself be a last sibling, so closing cascades
    // outward. With parent 0, child 1 (has next) and child 2 (no next), element 2 gives parent 0
    // size 2 - 0 + 1 = 3.
    while (!open.empty() && !next_at_depth[open.size()]) {
      int32_t p = open.back();
      t.size[size_t(p)] = i - p + 1;
      open.pop_back();
    }
  }
  for (int32_t p : open) t.size[size_t(p)] = n - p;
  return t;
}

std::vector<int32_t> children_of(const TreeShape& t, int32_t i) {
  std::vector<int32_t> kids;
  int32_t end = i + t.size[size_t(i)];
  // Adding a child's size skips its descendants; sizes from tree_shape are at least 1, so the loop
  // advances.
  for (int32_t k = i + 1; k < end; k += t.size[size_t(k)]) kids.push_back(k);
  return kids;
}

std::vector<int32_t> roots_of(const TreeShape& t) {
  std::vector<int32_t> r;
  for (int32_t k = 0; k < int32_t(t.size.size()); k += t.size[size_t(k)]) r.push_back(k);
  return r;
}

int32_t first_too_deep(const TreeShape& t, int32_t budget) {
  // A parent stands before its children, so its level is known when they are reached.
  std::vector<int32_t> level(t.parent.size(), 1);
  for (size_t i = 0; i < level.size(); ++i) {
    const int32_t p = t.parent[i];
    // A parent index not before i is ignored, leaving level 1.
    if (p >= 0 && size_t(p) < i) level[i] = level[size_t(p)] + 1;
    if (level[i] > budget) return int32_t(i);
  }
  return -1;
}

std::string too_deep_text(const char* array, int32_t element, const std::string& what) {
  return std::string(array) + " element " + std::to_string(element) + " (" + what + ") lies deeper than the " +
         std::to_string(kBudgetNesting) + " levels elements may nest";
}

}  // namespace velmo

// The element: one 32-byte record of the program's element tree.
#pragma once
#include <cstdint>

namespace velmo {

struct Element {
  int32_t flags = 0;
  int32_t ref_block = 0;    // 0 standard element, 2 GLOBAL, 3 LOCAL
  int32_t ref_index = 0;    // IMPORT position, or index of the definition
  int32_t data_block = -1;  // buffer of the initial data, -1 none
  int32_t data_index = -1;
  int32_t icon = -1;        // PICTURE index of the icon, -1 none
  int32_t caption = -1;     // TEXT index of the caption, -1 none
  int32_t id = 0;           // function id
  bool operator==(const Element&) const = default;
};
static_assert(sizeof(Element) == 32);

constexpr int32_t kHasChildren = 0x01;
constexpr int32_t kHasNext = 0x02;
constexpr int32_t kSwitchedOff = 0x10;
constexpr int32_t kInsideSwitchedOff = 0x80;
constexpr int32_t kAbsentMask = 0x90;

constexpr int32_t kRefStandard = 0;
constexpr int32_t kRefGlobal = 2;
constexpr int32_t kRefLocal = 3;

// Element ids that the structure of a program is made of.
constexpr int32_t kGroupId = 1;
constexpr int32_t kNumId = 16;
constexpr int32_t kFunctionId = 47;
constexpr int32_t kSpriteId = 49;
constexpr int32_t kIparamId = 53;
constexpr int32_t kOparamId = 54;
constexpr int32_t kListId = 56;
constexpr int32_t kTextConstId = 64;
constexpr int32_t kListSizeId = 255;
constexpr int32_t kListIndexId = 256;
constexpr int32_t kListStepId = 257;

inline bool element_absent(const Element& e) { return (e.flags & kAbsentMask) != 0; }

}  // namespace velmo

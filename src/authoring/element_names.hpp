#pragma once

// Names and kinds of every standard element the engine knows, by function id.
// The source-format builder and the decompiler share this one table so that a
// name always means the same id in both directions.

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo {

// What an element can compile as. One id often carries several kinds: a
// property is a command that sets it and a function that reads it.
namespace element_kind {
inline constexpr uint32_t statement = 1u << 0;   // compiles as a command
inline constexpr uint32_t number = 1u << 1;      // expression categories...
inline constexpr uint32_t logic = 1u << 2;
inline constexpr uint32_t text = 1u << 3;
inline constexpr uint32_t picture = 1u << 4;
inline constexpr uint32_t background = 1u << 5;
inline constexpr uint32_t map = 1u << 6;
inline constexpr uint32_t sprite = 1u << 7;
inline constexpr uint32_t sound = 1u << 8;
inline constexpr uint32_t music = 1u << 9;       // ...up to here
inline constexpr uint32_t variable = 1u << 10;   // a variable type (43, 44, ... 246)
inline constexpr uint32_t part = 1u << 11;       // named child looked up by key 20000 + id
inline constexpr uint32_t literal = 1u << 12;    // character of a number literal
inline constexpr uint32_t structure = 1u << 13;  // group, function, list and their pieces

inline constexpr uint32_t expression =
    number | logic | text | picture | background | map | sprite | sound | music;
inline constexpr uint32_t all = (1u << 14) - 1;
inline constexpr int count = 14;
}  // namespace element_kind

struct ElementName {
    int32_t id;
    const char* name;  // lower_snake import name; unique across the table
    uint32_t kinds;    // element_kind bits
    const char* family;
};

// Named sub-elements are addressed during compilation by 20000 + their id
// (20003 is the `if_cond` child of `if`).
inline constexpr int32_t element_key_base = 20000;
constexpr int32_t element_key(int32_t id) { return element_key_base + id; }

// The entry of an id, or nullptr for an id the engine does not know.
const ElementName* element_by_id(int32_t id);

// The entry of a name (exact, case-sensitive), or nullptr.
const ElementName* element_by_name(std::string_view name);

// Every entry, sorted by id.
std::span<const ElementName> all_elements();

// Name of one kind bit ("statement", "number", ...); nullptr unless exactly one
// known bit is set.
const char* element_kind_name(uint32_t kind_bit);

}  // namespace velmo

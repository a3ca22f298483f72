// The builder: source text to a program container image.
#pragma once
#include <string>
#include <vector>

#include "authoring/image.hpp"
#include "authoring/source_parser.hpp"

namespace velmo {

// Builds `source` (the contents of `file`, for messages) and checks it (authoring/checks.hpp)
// unless its program section says `unchecked`. Returns false and fills `error` with the
// first error; nothing is produced then. `messages`, when given, receives every message in
// source order: the first error of the syntax or the build, or all of the check's errors
// and warnings.
bool build_program(const std::string& source, const std::string& file, ProgramImage& out, SourceError& error,
                   std::vector<SourceError>* messages = nullptr);

// Variable types: the declaration keyword, the element id and the buffer of initial values.
struct VariableType {
  const char* keyword;
  int32_t id;
  int buffer;
};
extern const VariableType kVariableTypes[9];
const VariableType* variable_type_by_keyword(const std::string& keyword);
const VariableType* variable_type_by_id(int32_t id);

// The property children every sprite variable carries, in order, as NAME.x and so on
// address them.
struct SpriteProperty {
  const char* name;
  int32_t id;
};
extern const SpriteProperty kSpriteProperties[7];

}  // namespace velmo

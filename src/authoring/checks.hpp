// The builder's checking pass: a built program read as the compiler will read it, with
// a message for every element the engine would drop or run in a way the source surely
// did not mean (a Text where a Number is needed, a `while` without `while_cond`, a line
// indented below an element that takes nothing below it, a sprite parameter moved in a
// function). The engine itself keeps running such programs as before.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "authoring/image.hpp"
#include "authoring/source_parser.hpp"

namespace velmo {

// Where the source wrote a PROGRAM element: line, column and the text of its head.
struct SourcePos {
  int line = 0;
  int column = 0;
  std::string text;
};

// Appends the pass's messages (errors and warnings) to `out`, in source order. `source`
// is the text, for the `# ok: NAME` comments that silence a warning on their line.
void check_program(const ProgramImage& img, const std::vector<SourcePos>& positions, const std::string& file,
                   const std::string& source, std::vector<SourceError>& out);

// The names closest to `word` by edit distance (transpositions count one), best first;
// empty when none is close enough to be a likely slip.
std::vector<std::string> closest_names(std::string_view word, const std::vector<std::string>& candidates);

// How an element is written: its first form (a statement before a value), as source
// lines (`if` with its parts below it); empty for an id without one.
std::string element_form(int32_t id);

// " (did you mean `a`?)" or " (did you mean `a` or `b`?)", or "".
std::string did_you_mean(const std::vector<std::string>& names);

}  // namespace velmo

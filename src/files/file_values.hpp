// Values in files, all little-endian: eight number encodings and three text layouts, in
// 8-bit characters of the current code page or 16-bit UTF-16 units (text mode).
#pragma once
#include <cstdint>

#include "files/file_state.hpp"

namespace velmo {

enum class NumberCoding : uint8_t { int8, uint8, int16, uint16, int24, uint24, int32, uint32, float32, float64 };
enum class TextLayout : uint8_t { zero_ended, line, fixed };

// The stored integer of a Number: rounded (ties to even) and saturated to the
// encoding's range (NaN gives the lowest value); int32 gives -2147483648 outside its
// range; uint32 takes value + 0.5 truncated, saturated. Not used for the floats.
int64_t encoded_integer(NumberCoding c, double v);

void write_number(FilesState& f, NumberCoding c, double v);
double read_number(FilesState& f, NumberCoding c);

void write_text(FilesState& f, TextLayout layout, const Text& t);
Text read_text(FilesState& f, TextLayout layout);

}  // namespace velmo

#pragma once

// The engine's own compressed format for the 18-bit colour lookup resource.
//
// The stream interleaves 16-bit little-endian control words (read lowest bit first, a word taken
// only when the previous one is used up) with single data bytes, each taken at the moment the
// decoder needs it. Control bits say literal (0) or match (1); a match carries a length code,
// a high part of the distance as a short prefix code, and the low byte of the distance.
// Lengths run from 2 to 278, distances from 1 to 8191; the end is a match of length code 7
// followed by the byte 255.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo {

// Six bytes in front of the stream in the "LOADER" resource; the decoder skips them unchecked.
inline constexpr std::array<std::uint8_t, 6> k_loader_prefix = {27, 'X', 'C', 'D', 0, 0};

inline constexpr std::size_t k_lookup_max_match = 278;
inline constexpr std::size_t k_lookup_max_distance = 8191;

// Expands `src` into `dst`. Stops at the end marker (even if input remains), when the input runs
// out (a control word needs two bytes), when a match would reach before the start of the output,
// or when a literal finds the output full; a match is cut short at the end of the output.
// Never reads or writes outside the two buffers. Returns the number of output bytes written.
std::size_t decompress(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src, std::size_t src_size);

// Compresses `size` bytes into a stream that decompress expands back exactly, end marker included.
// Parsing is optimal for the format's fixed code lengths over the matches a hash chain finds.
// Used at build time and by tests.
std::vector<std::uint8_t> compress(const std::uint8_t* src, std::size_t size);

}  // namespace velmo

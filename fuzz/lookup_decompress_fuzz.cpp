// Decompressor of the colour lookup resource on arbitrary bytes: must stay inside both buffers.
// The output buffer is heap-allocated at its exact size so that any write past it is caught.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/palette_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t k_output_size = 4096;
    auto out = std::make_unique<std::uint8_t[]>(k_output_size);
    std::size_t written = velmo::decompress(out.get(), k_output_size, data, size);
    if (written > k_output_size) __builtin_trap();
    return 0;
}

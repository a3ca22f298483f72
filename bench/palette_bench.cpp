/*
 * Times three parts of the palette code with Google Benchmark: unpacking the colour lookup,
 * building the complete state, and converting pixels with it. Buffers and state are allocated
 * before each timed loop, so an iteration covers only the library work. DoNotOptimize and
 * ClobberMemory stop the compiler from dropping results that nothing else reads.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "runtime/palette.hpp"
#include "runtime/palette_codec.hpp"
#include "runtime/palette_resource.hpp"

namespace {

// What start-up pays: expanding the embedded resource into the 256 KiB lookup.
void BM_ExpandColourLookup(benchmark::State& state) {
    std::vector<std::uint8_t> lookup(velmo::k_colour_lookup_size);
    for (auto _ : state) {
        // The compressed stream starts 6 bytes into the resource. Pointer and size must move by
        // the same amount, or the decoder is told of bytes past the end.
        std::size_t n = velmo::decompress(lookup.data(), lookup.size(), velmo::loader_resource + 6,
                                          velmo::loader_resource_size - 6);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lookup.size()));
}
BENCHMARK(BM_ExpandColourLookup);

// The whole start-up step: palette, tables and lookup.
void BM_BuildPalette(benchmark::State& state) {
    auto palette = std::make_unique<velmo::PaletteState>();
    for (auto _ : state) {
        bool ok = velmo::build_palette(*palette);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_BuildPalette);

// Converting true-colour pixels: one table read each.
void BM_ColourLookupPixels(benchmark::State& state) {
    auto palette = std::make_unique<velmo::PaletteState>();
    velmo::build_palette(*palette);
    // The fixed seed gives the same pixels on every run, so timings stay comparable.
    std::mt19937 rng(7);
    std::vector<std::uint32_t> pixels(4096);
    for (auto& p : pixels) p = rng() & 0xFFFFFF;
    std::vector<std::uint8_t> out(pixels.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < pixels.size(); ++i) out[i] = velmo::colour_number_lookup(*palette, pixels[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_ColourLookupPixels);

}  // namespace

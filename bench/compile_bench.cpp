// Loading and compiling a program of about 100 000 elements.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "authoring/builder.hpp"
#include "compiler/compiler.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"

namespace {

// Generates source for one function whose loop alternates an if block (even k) with an assignment
// (odd k), and turns it into image bytes once, before timing starts. Each timed pass then opens
// those bytes, loads them and compiles, in that order, since each step works on what the one
// before left in the engine.
std::vector<uint8_t> big_program(int statements) {
  std::string src = "global\n  real x = 0\nfunction main\n  real y = 1\n  do\n";
  for (int k = 0; k < statements; ++k)
    src += k % 2 ? "    x = (add x y 1)\n" : "    if\n      if_cond (lt x 5)\n      then\n        y = (mul y 2)\n";
  velmo::ProgramImage img;
  velmo::SourceError err;
  if (!velmo::build_program(src, "big.vsrc", img, err)) std::abort();
  return velmo::write_image(img, velmo::kDefaultScrambleKey);
}

void BM_LoadAndCompile100kElements(benchmark::State& state) {
  std::vector<uint8_t> bytes = big_program(12500);
  size_t elements = 0;
  for (auto _ : state) {
    // A new Engine per pass, so no pass starts with a program already loaded; its construction and
    // destruction are timed too.
    auto e = std::make_unique<velmo::Engine>();
    velmo::open_container(bytes.data(), bytes.size(), e->rt.container);
    velmo::load_program(*e);
    velmo::compile_all(*e);
    elements = size_t(e->program.program.count());
    benchmark::DoNotOptimize(e->compiler.items.data());
  }
  state.counters["elements"] = double(elements);
}
BENCHMARK(BM_LoadAndCompile100kElements)->Unit(benchmark::kMillisecond);

}  // namespace

// Text building, Number formatting and reading, with the C library as a yardstick.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "values/number_format.hpp"
#include "values/text.hpp"

namespace velmo {
namespace {

void BM_TextAppendByte(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Text t;
    // The mask cycles through the 16 letters 'a' to 'p', and the item count is bytes. The
    // std::string benchmark below writes the same sequence, so the two rates compare directly.
    for (int k = 0; k < n; ++k) t.append_byte(static_cast<uint8_t>('a' + (k & 15)));
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TextAppendByte)->Arg(100000)->Arg(1000000);

void BM_StdStringPushBack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>('a' + (k & 15)));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdStringPushBack)->Arg(100000)->Arg(1000000);

void BM_TextAppendShortTexts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Text pieces[] = {Text::from_cstr("ab"), Text::from_cstr("hello "), Text::from_cstr("x"),
                         Text::from_cstr("0123456789")};
  for (auto _ : state) {
    Text t;
    // The four pieces hold 2, 6, 1 and 10 bytes, 4.75 on average, so 100000 appends build 475000
    // bytes. Items here are appends, not bytes, and the rate can't be set against
    // BM_TextAppendByte without that factor.
    for (int k = 0; k < n; ++k) t.append(pieces[k & 3]);
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TextAppendShortTexts)->Arg(100000)->Arg(1000000);

void BM_TextCopy(benchmark::State& state) {
  const Text source = Text::from_cstr("a program text");
  for (auto _ : state) {
    // The copy is also destroyed inside the iteration, so the time covers both making and
    // releasing it.
    Text copy = source;
    benchmark::DoNotOptimize(copy.object());
  }
}
BENCHMARK(BM_TextCopy);

// Yields 4096 values, a quarter from each kind below, interleaved. The count is a power of two
// because callers wrap their index with & 4095; change both together. The fixed seed gives each
// benchmark in a run the same numbers.
std::vector<double> varied_numbers() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::vector<double> values;
  for (int k = 0; k < 4096; ++k) {
    switch (k % 4) {
      case 0: values.push_back(static_cast<double>(random() % 10000)); break;  // small integers
      case 1: values.push_back(unit(random) * 100); break;                     // fractions
      case 2: values.push_back((unit(random) - 0.5) * std::pow(10.0, exponent(random))); break;
      // Eighths are exact in binary and need at most three decimals: 123 / 8 is 15.375.
      default: values.push_back(static_cast<double>(random() % 1000) / 8); break;  // short decimals
    }
  }
  return values;
}

void BM_FormatNumber(benchmark::State& state) {
  const std::vector<double> values = varied_numbers();
  char buffer[kNumberTextCapacity];
  size_t k = 0;
  for (auto _ : state) {
    // The index runs on and wraps through the mask: 4096 & 4095 is 0 again.
    benchmark::DoNotOptimize(format_number(values[k++ & 4095], buffer));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumber);

void BM_SnprintfG15(benchmark::State& state) {
  const std::vector<double> values = varied_numbers();
  char buffer[64];
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.15g", values[k++ & 4095]));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfG15);

void BM_TextFromNumber(benchmark::State& state) {
  const std::vector<double> values = varied_numbers();
  size_t k = 0;
  for (auto _ : state) {
    Text t = Text::from_number(values[k++ & 4095]);
    benchmark::DoNotOptimize(t.object());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextFromNumber);

std::vector<std::string> varied_number_texts() {
  std::vector<std::string> texts;
  char buffer[kNumberTextCapacity];
  // format_number fills the buffer and returns the length. Both arguments are evaluated before the
  // string is constructed, so it copies finished text.
  for (double x : varied_numbers()) texts.emplace_back(buffer, static_cast<size_t>(format_number(x, buffer)));
  return texts;
}

void BM_ReadNumber(benchmark::State& state) {
  const std::vector<std::string> texts = varied_number_texts();
  size_t k = 0;
  for (auto _ : state) {
    const std::string& s = texts[k++ & 4095];
    // Takes pointer and length, while strtod below relies on the terminating zero that c_str()
    // provides.
    benchmark::DoNotOptimize(read_number(s.data(), static_cast<int32_t>(s.size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNumber);

void BM_Strtod(benchmark::State& state) {
  const std::vector<std::string> texts = varied_number_texts();
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(texts[k++ & 4095].c_str(), nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Strtod);

}  // namespace
}  // namespace velmo

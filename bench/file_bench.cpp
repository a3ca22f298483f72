// 10 MB written and read byte by byte through file_uint8's encoding and the 61440-byte
// windows, with a plain buffered C++ loop over the same bytes as the yardstick. Items are
// bytes, so the reports give the time per byte side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/file_io.hpp"
#include "files/file_values.hpp"
#include "files/path_map.hpp"

namespace velmo {
namespace {

// Runs the same byte sequence, k & 255, through the engine's file calls and through C stdio, once
// for writing and once for reading. Each benchmark works in a temporary folder that a Folder
// object creates and later deletes. Opening and closing the files fall inside the timed loops,
// while the input files for the read tests are prepared before them.
constexpr int kBytes = 10 * 1024 * 1024;

struct Folder {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "velmo_file_bench";
  DriveMap drives;
  Folder() {
    std::filesystem::create_directories(root);
    drives = make_drive_map(parse_settings("[drives]\nB = " + root.string() + "\n"));
  }
  ~Folder() { std::filesystem::remove_all(root); }
  // The state points at this Folder's drive map, so it must not outlive the Folder. Drive B stands
  // for the temporary folder, which is how the plain name engine.bin reaches root.
  FilesState files() {
    FilesState f;
    f.drives = &drives;
    f.current = "B:\\";
    return f;
  }
};

void BM_FileUint8Write(benchmark::State& state) {
  Folder d;
  for (auto _ : state) {
    FilesState f = d.files();
    set_write_name(f, Text::from_cstr("engine.bin"));
    for (int k = 0; k < kBytes; ++k) write_number(f, NumberCoding::uint8, double(k & 255));
    // Closed before the check, so an error recorded while closing counts as well.
    close_files(f);
    if (f.error) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FileUint8Write)->Unit(benchmark::kMillisecond);

void BM_FileUint8Read(benchmark::State& state) {
  Folder d;
  {
    // The inner block ends the stream's life, which flushes and closes the file before the first
    // read.
    std::ofstream out(d.root / "engine.bin", std::ios::binary);
    for (int k = 0; k < kBytes; ++k) out.put(char(k & 255));
  }
  for (auto _ : state) {
    FilesState f = d.files();
    set_read_name(f, Text::from_cstr("engine.bin"));
    double sum = 0;
    // Summing gives the reads a result that must be computed. Each run of 256 bytes adds 32640, so
    // 40960 runs make 1336934400, which a double holds exactly.
    for (int k = 0; k < kBytes; ++k) sum += read_number(f, NumberCoding::uint8);
    close_files(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FileUint8Read)->Unit(benchmark::kMillisecond);

void BM_PlainBufferedWrite(benchmark::State& state) {
  Folder d;
  const std::string path = (d.root / "plain.bin").string();
  for (auto _ : state) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    for (int k = 0; k < kBytes; ++k) std::putc(k & 255, out);
    // Closing writes out what is still buffered, so that cost belongs to the timed pass.
    std::fclose(out);
  }
  state.SetItemsProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond);

void BM_PlainBufferedRead(benchmark::State& state) {
  Folder d;
  const std::string path = (d.root / "plain.bin").string();
  {
    std::ofstream out(path, std::ios::binary);
    for (int k = 0; k < kBytes; ++k) out.put(char(k & 255));
  }
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    double sum = 0;
    for (int k = 0; k < kBytes; ++k) sum += double(std::getc(in));
    std::fclose(in);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PlainBufferedRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo

// Compressed WAVE data decoded by libsndfile. The format header and the encoded bytes are
// wrapped in a RIFF file in memory that libsndfile reads through its virtual I/O.
#include <sndfile.h>

#include <cstring>

#include "platform/wave_decoder.hpp"
#include "runtime/checked_size.hpp"

namespace velmo {
namespace {

// The bytes are borrowed from the caller's vector. mem_seek and mem_read keep `at` within 0..size,
// so the subtraction in mem_read cannot go negative.
struct MemoryFile {
  const uint8_t* bytes;
  sf_count_t size;
  sf_count_t at;
};

sf_count_t mem_length(void* user) { return static_cast<MemoryFile*>(user)->size; }
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  // The three cases count from the start, the current place and the end; the result is clamped to
  // the file, and the place reached is returned.
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : f->size + offset;
  if (to < 0) to = 0;
  if (to > f->size) to = f->size;
  f->at = to;
  return to;
}
sf_count_t mem_read(void* out, sf_count_t n, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  if (n < 0) return 0;
  // At the end of the file n becomes 0, which libsndfile takes as end of data.
  if (n > f->size - f->at) n = f->size - f->at;
  std::memcpy(out, f->bytes + f->at, size_t(n));
  f->at += n;
  return n;
}
// The file is opened for reading, so this just fills its slot in SF_VIRTUAL_IO.
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int k = 0; k < 4; ++k) o.push_back(uint8_t(v >> (8 * k)));
}
void put_tag(std::vector<uint8_t>& o, const char* tag) { o.insert(o.end(), tag, tag + 4); }

// Frames per block of the block-coded formats, for the "fact" chunk some readers want.
uint32_t fact_frames(const uint8_t* format, size_t format_size, size_t data_size) {
  // Fields are little-endian and read without a length check: the caller has already refused
  // headers under 16 bytes.
  const uint16_t tag = uint16_t(format[0] | format[1] << 8);
  const uint16_t channels = uint16_t(format[2] | format[3] << 8);
  const uint16_t block = uint16_t(format[12] | format[13] << 8);
  if (block == 0 || channels == 0) return 0;
  uint32_t per_block = 0;
  // The ADPCM formats keep their frames per block in the extra bytes at 18 and 19, hence the need
  // for 20 bytes.
  if ((tag == 0x11 || tag == 0x02) && format_size >= 20) per_block = uint16_t(format[18] | format[19] << 8);
  else if (tag == 0x31) per_block = 320;
  else if (tag == 6 || tag == 7) return uint32_t(data_size / channels);
  if (per_block == 0) return 0;
  // A partial last block is not counted: 1000 bytes in blocks of 256 with 505 frames each give 3 *
  // 505 = 1515. A result of 0 means that no "fact" chunk is written.
  return uint32_t(data_size / block * per_block);
}

bool sndfile_decode_wave(const uint8_t* format, size_t format_size, const uint8_t* data, size_t data_size,
                         DecodedWave& out) {
  out = DecodedWave();
  // The upper limits keep the RIFF size, headers included, within 32 bits.
  if (format_size < 16 || format_size > 0xFFFF || data_size > 0x7FFFFFF0u) return false;
  std::vector<uint8_t> file;
  file.reserve(64 + format_size + data_size);
  put_tag(file, "RIFF");
  // A placeholder, overwritten once the whole file is built.
  put32(file, 0);
  put_tag(file, "WAVE");
  put_tag(file, "fmt ");
  // The pad byte of an odd header is counted in its size: 19 bytes are announced and stored as 20.
  put32(file, uint32_t(format_size + (format_size & 1)));
  file.insert(file.end(), format, format + format_size);
  if (format_size & 1) file.push_back(0);
  if (const uint32_t frames = fact_frames(format, format_size, data_size)) {
    put_tag(file, "fact");
    put32(file, 4);
    put32(file, frames);
  }
  put_tag(file, "data");
  put32(file, uint32_t(data_size));
  file.insert(file.end(), data, data + data_size);
  if (data_size & 1) file.push_back(0);
  // The RIFF size leaves out its own tag and size field, 8 bytes.
  const uint32_t riff = uint32_t(file.size() - 8);
  std::memcpy(file.data() + 4, &riff, 4);  // little-endian hosts only

  SF_VIRTUAL_IO io = {mem_length, mem_seek, mem_read, mem_write, mem_tell};
  // libsndfile keeps a pointer to `mem`, so `mem` and `file` must outlive `sf`; it is closed
  // before each return below.
  MemoryFile mem = {file.data(), sf_count_t(file.size()), 0};
  SF_INFO info = {};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &mem);
  if (!sf) return false;
  if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) {
    sf_close(sf);
    return false;
  }
  // Damaged data: keep what was read before the decoder gave up.
  short chunk[8192];
  // Reads are counted in frames, so a stereo read asks for 4096 frames to fill the 8192 shorts.
  const sf_count_t frames_per_read = sf_count_t(8192 / info.channels);
  for (;;) {
    const sf_count_t got = sf_readf_short(sf, chunk, frames_per_read);
    if (got <= 0) break;
    out.samples.insert(out.samples.end(), chunk, chunk + got * info.channels);
    // Checked after the insert, so the result may pass the budget by up to one chunk; what was
    // decoded is kept.
    if (out.samples.size() > size_t(kBudgetSamples)) break;
  }
  sf_close(sf);
  if (out.samples.empty()) return false;
  out.channels = info.channels;
  out.rate = info.samplerate;
  return true;
}

const WaveDecoderTable kTable = {sndfile_decode_wave};

}  // namespace
}  // namespace velmo

// The module's one entry point (see platform/backend_module.hpp).
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kTable; }

/*
 * Converts between WAV files and SOUND records, and between a sounds section and img.sounds. A
 * record has a 12-byte header (data size, sample rate, format tag, channels, bits per sample)
 * followed by the data. PCM samples are stored bare and their format chunk is computed again on
 * the way out; with any other tag the data begins with the original format header, which is split
 * off again. The section functions add only names, paths and numbering around the two converters.
 */
#include "authoring/sound_source.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

// Sizes of the header fields: 4 + 4 + 2 + 1 + 1.
constexpr uint32_t kHeaderBytes = 12;
constexpr uint16_t kPcm = 1;

void put_tag(std::vector<uint8_t>& o, const char* t) { o.insert(o.end(), t, t + 4); }

// RIFF chunks start at even offsets, so an odd body gets a zero byte that the size field does not
// count: n = 5 writes the size 5 and then 6 bytes.
void put_chunk(std::vector<uint8_t>& o, const char* tag, const uint8_t* p, size_t n) {
  put_tag(o, tag);
  append_u32(o, uint32_t(n));
  o.insert(o.end(), p, p + n);
  if (n & 1) o.push_back(0);
}

}  // namespace

std::vector<uint8_t> empty_sound_record() {
  std::vector<uint8_t> r;
  append_u32(r, 0);
  append_u32(r, 22050);
  append_u16(r, kPcm);
  r.push_back(1);
  r.push_back(16);
  return r;
}

// `record` is cleared only once the chunks have passed their checks; an earlier error leaves its
// old content in place.
std::string sound_record_from_wav(const std::vector<uint8_t>& wav, std::vector<uint8_t>& record) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
    return "not a WAV file";
  const uint8_t* fmt = nullptr;
  const uint8_t* data = nullptr;
  size_t fmt_size = 0, data_size = 0;
  // `at` never passes the end, thanks to the first size check and the last test in the loop, so
  // the unsigned subtraction cannot wrap.
  for (size_t at = 12; wav.size() - at >= 8;) {
    const uint32_t n = read_u32(wav.data() + at + 4);
    const size_t body = at + 8;
    const size_t have = std::min<size_t>(n, wav.size() - body);  // a cut last chunk: what is there
    // The first chunk of each kind wins; later ones with the same tag are ignored.
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && !fmt) fmt = wav.data() + body, fmt_size = have;
    if (std::memcmp(wav.data() + at, "data", 4) == 0 && !data) data = wav.data() + body, data_size = have;
    if (n > wav.size() - body) break;
    // Steps over the pad byte of an odd chunk: a chunk at 12 with n = 5 has its body at 20, and
    // the next one starts at 26.
    at = body + n + (n & 1);
    if (at > wav.size()) break;
  }
  // Sixteen bytes are needed because the bits field is read at offset 14.
  if (!fmt || fmt_size < 16) return "the WAV file has no format chunk";
  if (!data) return "the WAV file has no data chunk";
  const uint16_t tag = read_u16(fmt), channels = read_u16(fmt + 2), bits = read_u16(fmt + 14);
  const uint32_t rate = read_u32(fmt + 4);
  if (channels < 1 || channels > 255 || bits > 255) return "the WAV file's channels or bits per sample are out of range";
  // A format header adds at most 18 + 65535 bytes, so the sum stored below still fits 32 bits.
  if (data_size > 0x7FFFFFFFu - 0x10000) return "the WAV file is too large";
  record.clear();
  if (tag == kPcm) {
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
      return "PCM sounds are 8 or 16 bits, mono or stereo (convert the file first)";
    append_u32(record, uint32_t(data_size));
    append_u32(record, rate);
    append_u16(record, kPcm);
    record.push_back(uint8_t(channels));
    record.push_back(uint8_t(bits));
    record.insert(record.end(), data, data + data_size);
    return "";
  }
  // Compressed: the complete format header (18 bytes and its extras) starts the data.
  std::vector<uint8_t> header(fmt, fmt + fmt_size);
  // A 16-byte format chunk has no extra-size field; the zeros make it read as 0, which gives an
  // 18-byte header.
  if (header.size() < 18) header.resize(18, 0);
  const size_t header_size = 18 + size_t(read_u16(header.data() + 16));
  if (header_size > header.size()) return "the WAV file's format header is shorter than its extra bytes say";
  // Drops what lies beyond the declared extras: a 20-byte chunk that declares none is cut to 18.
  header.resize(header_size);
  append_u32(record, uint32_t(header_size + data_size));
  append_u32(record, rate);
  append_u16(record, tag);
  record.push_back(uint8_t(channels));
  record.push_back(uint8_t(bits));
  record.insert(record.end(), header.begin(), header.end());
  record.insert(record.end(), data, data + data_size);
  return "";
}

bool wav_from_sound_record(const std::vector<uint8_t>& rec, std::vector<uint8_t>& wav) {
  if (rec.size() < kHeaderBytes) return false;
  const uint32_t n = read_u32(rec.data());
  // The stored size must account for the whole rest of the record, neither more nor less.
  if (n != rec.size() - kHeaderBytes) return false;
  const uint32_t rate = read_u32(rec.data() + 4);
  const uint16_t tag = read_u16(rec.data() + 8);
  const uint8_t channels = rec[10], bits = rec[11];
  const uint8_t* data = rec.data() + kHeaderBytes;
  std::vector<uint8_t> fmt;
  size_t header = 0;
  if (tag == kPcm) {
    // Bytes per sample frame: 16-bit stereo gives 2 * 2 = 4, and at a rate of 44100 that makes
    // 176400 bytes per second.
    const uint32_t block = uint32_t(bits / 8) * channels;
    append_u16(fmt, kPcm);
    append_u16(fmt, channels);
    append_u32(fmt, rate);
    append_u32(fmt, rate * block);
    append_u16(fmt, block);
    append_u16(fmt, bits);
  } else {
    // The extra-size field sits at offset 16, so 18 bytes must exist before it can be read.
    if (n < 18) return false;
    header = 18 + size_t(read_u16(data + 16));
    if (header > n) return false;
    fmt.assign(data, data + header);
  }
  wav.clear();
  put_tag(wav, "RIFF");
  append_u32(wav, 0);
  put_tag(wav, "WAVE");
  put_chunk(wav, "fmt ", fmt.data(), fmt.size());
  put_chunk(wav, "data", data + header, n - header);
  // Fills in the size left as 0 above, now that the total is known. It excludes the tag and the
  // field itself: 1000 bytes of PCM make a file of 1044 and a value of 1036.
  write_u32(wav.data() + 4, uint32_t(wav.size() - 8));
  return true;
}

bool build_sounds_section(const Node& section, const std::string& file, const std::string& dir, ProgramImage& img,
                          std::map<std::string, int32_t>& names, SourceError& error) {
  auto fail = [&](int line, const std::string& msg) {
    error = {file, line, msg};
    return false;
  };
  for (const Node& n : section.children) {
    if (n.head.kind != Token::name) return fail(n.line, "a sound starts with its name");
    if (n.children.size() != 1 || !n.children[0].children.empty())
      return fail(n.line, "a sound is: NAME \"FILE.wav\", or NAME empty");
    const Node& a = n.children[0];
    std::vector<uint8_t> record;
    if (a.head.kind == Token::name && a.head.value == "empty") {
      record = empty_sound_record();
    } else if (a.head.kind == Token::text && !a.head.literal.variants.empty()) {
      const std::string rel = a.head.literal.variants[0].second;
      const std::string path = rel.starts_with("/") || dir.empty() ? rel : dir + "/" + rel;
      std::ifstream in(path, std::ios::binary);
      if (!in) return fail(n.line, "cannot read " + path);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      if (std::string err = sound_record_from_wav(bytes, record); !err.empty()) return fail(n.line, path + ": " + err);
    } else {
      return fail(n.line, "a sound is: NAME \"FILE.wav\", or NAME empty");
    }
    // The name is registered only after the record is built, and its index is the list size before
    // the push.
    if (!names.emplace(n.head.value, int32_t(img.sounds.size())).second)
      return fail(n.line, "'" + n.head.value + "' is named twice");
    img.sounds.push_back(std::move(record));
  }
  return true;
}

std::string decompile_sounds(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>& files) {
  if (img.sounds.empty()) return "";
  std::string out = "sounds\n";
  for (size_t k = 0; k < img.sounds.size(); ++k) {
    const std::string name = "sound_" + std::to_string(k);
    if (img.sounds[k] == empty_sound_record()) {
      out += "  " + name + " empty\n";
      continue;
    }
    std::vector<uint8_t> wav;
    if (!wav_from_sound_record(img.sounds[k], wav)) {
      // An unreadable record still gets an entry, so the sounds after it keep their index when the
      // source is built again.
      out += "  " + name + " empty  # unreadable in the container\n";
      continue;
    }
    const std::string file = stem + ".sound" + std::to_string(k) + ".wav";
    files.push_back({file, std::move(wav)});
    out += "  " + name + " " + quote_text(file) + "\n";
  }
  return out;
}

std::vector<MediaFile> extract_sounds(const ProgramImage& img) {
  std::vector<MediaFile> files;
  for (size_t k = 0; k < img.sounds.size(); ++k) {
    std::vector<uint8_t> wav;
    // An empty sound passes too and becomes a WAV file with a data chunk of length 0; unreadable
    // records are skipped, but their number is not reused.
    if (wav_from_sound_record(img.sounds[k], wav)) files.push_back({"sound" + std::to_string(k) + ".wav", std::move(wav)});
  }
  return files;
}

}  // namespace velmo

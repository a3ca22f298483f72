#include "authoring/music_source.hpp"

#include <fstream>
#include <iterator>

#include "runtime/little_endian.hpp"
#include "sound/midi_file.hpp"

namespace velmo {
namespace {

constexpr size_t kMaxPieceBytes = size_t(64) << 20;

// The piece's bytes, after the record's length field.
bool piece_bytes(const std::vector<uint8_t>& rec, const uint8_t*& bytes, size_t& size) {
  // The size test comes first because both the read and the subtraction need four bytes. The count
  // must match exactly: a 10-byte record has to say 6. On success `bytes` points into `rec` and
  // lives only as long as it does; on failure neither output is set.
  if (rec.size() < 4 || read_u32(rec.data()) != rec.size() - 4) return false;
  bytes = rec.data() + 4;
  size = rec.size() - 4;
  return true;
}

}  // namespace

// Stops at the first bad entry; names and records of the entries before it stay in `names` and
// `img`.
bool build_music_section(const Node& section, const std::string& file, const std::string& dir, ProgramImage& img,
                         std::map<std::string, int32_t>& names, SourceError& error) {
  auto fail = [&](int line, const std::string& msg) {
    error = {file, line, msg};
    return false;
  };
  for (const Node& n : section.children) {
    if (n.head.kind != Token::name) return fail(n.line, "a music entry starts with its name");
    // Only the bare word counts: a quoted "empty" is a text token and goes on to be read as a file
    // name.
    if (n.children.size() == 1 && n.children[0].head.kind == Token::name && n.children[0].head.value == "empty" &&
        n.children[0].children.empty()) {
      // The list size before the push is the index the new record will get. emplace refuses a name
      // that exists, so a duplicate leaves the first index alone.
      if (!names.emplace(n.head.value, int32_t(img.music.size())).second)
        return fail(n.line, "'" + n.head.value + "' is named twice");
      img.music.push_back(empty_music_record());
      continue;
    }
    // NAME "file.mid", or NAME unchecked "file" for bytes kept as they are even when they
    // are no MIDI file (the engine refuses to play them).
    const bool unchecked = n.children.size() == 2 && n.children[0].head.kind == Token::name &&
                           n.children[0].head.value == "unchecked" && n.children[0].children.empty();
    // Without children `f` falls back to the entry itself, which avoids indexing an empty vector;
    // the count test below then refuses it.
    const Node& f = n.children.empty() ? n : n.children[unchecked ? 1 : 0];
    if (n.children.size() != (unchecked ? 2u : 1u) || f.head.kind != Token::text || !f.children.empty() ||
        f.head.literal.variants.size() != 1)
      return fail(n.line, "a music entry is NAME \"file.mid\", NAME unchecked \"file\" or NAME empty");
    if (!names.emplace(n.head.value, int32_t(img.music.size())).second)
      return fail(n.line, "'" + n.head.value + "' is named twice");
    const std::string& rel = f.head.literal.variants[0].second;
    const std::string path = rel.starts_with("/") || dir.empty() ? rel : dir + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(n.line, "cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() > kMaxPieceBytes) return fail(n.line, path + " is larger than 64 MB");
    if (!unchecked && !midi_check(bytes.data(), bytes.size()))
      return fail(n.line, path + " is not a Standard MIDI File (an MThd header and its MTrk chunks)");
    std::vector<uint8_t> rec;
    append_u32(rec, uint32_t(bytes.size()));
    rec.insert(rec.end(), bytes.begin(), bytes.end());
    img.music.push_back(std::move(rec));
  }
  return true;
}

std::vector<uint8_t> empty_music_record() { return {0, 0, 0, 0}; }

std::string music_entry_name(int32_t k) { return "music_" + std::to_string(k); }

std::string decompile_music(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>& files) {
  std::string out;
  if (img.music.empty()) return out;
  out += std::string(kMusicSection) + "\n";
  for (size_t k = 0; k < img.music.size(); ++k) {
    const uint8_t* bytes;
    size_t size;
    const std::string name = music_entry_name(int32_t(k));
    if (!piece_bytes(img.music[k], bytes, size)) {
      out += "  # " + name + " is unreadable in the container and is left out\n";
      // k still advances, so later names and files keep the number of their record.
      continue;
    }
    if (size == 0) {
      out += "  " + name + " empty\n";
      continue;
    }
    const std::string file = stem + ".music" + std::to_string(k) + ".mid";
    files.push_back({file, std::vector<uint8_t>(bytes, bytes + size)});
    // A piece the engine would refuse still goes back into the container as it is.
    out += "  " + name + (midi_check(bytes, size) ? " " : " unchecked ") + quote_text(file) + "\n";
  }
  return out;
}

std::vector<MediaFile> extract_music(const ProgramImage& img) {
  std::vector<MediaFile> files;
  for (size_t k = 0; k < img.music.size(); ++k) {
    const uint8_t* bytes;
    size_t size;
    // Skipped pieces leave gaps in the numbering: with piece 1 empty, the files are music0.mid and
    // music2.mid.
    if (piece_bytes(img.music[k], bytes, size) && size > 0)
      files.push_back({"music" + std::to_string(k) + ".mid", std::vector<uint8_t>(bytes, bytes + size)});
  }
  return files;
}

}  // namespace velmo

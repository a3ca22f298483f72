// Text: the engine's string value, a shared run of bytes in the code page of
// the current language (values/codepage.hpp).
//
// One heap block per text: the TextObject header followed by `capacity` bytes
// and a terminator, so the bytes can be handed out zero-terminated. Bytes may
// include zeros; operations that work on zero-terminated strings (case
// mapping, find byte, line count) stop at the first one.
//
// Copying a Text is one count increment. Every modifying operation first makes
// the text unique (copy on write) and sets its serial to -1, so other holders
// of the same object are not affected. Appends to an unshared text grow the
// block geometrically and are amortised constant time.
//
// Indexes and counts are clamped; no operation fails.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "values/data_object.hpp"
#include "values/typed_list.hpp"

namespace velmo {

struct TextObject {
  int32_t refs;
  int32_t length;    // bytes in use, >= 0
  int32_t serial;    // program text number given by the loader, or -1
  int32_t capacity;  // bytes the block holds before the terminator

  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};
static_assert(sizeof(TextObject) == 16);

// The static empty text: count 1 (never freed), length 0, serial -1.
struct EmptyTextStorage {
  TextObject head;
  char terminator[16];
};
extern EmptyTextStorage g_empty_text;

struct TextTraits {
  using Object = TextObject;
  static Object* empty() noexcept { return &g_empty_text.head; }
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

// A new text object with count 1, serial -1, `length` bytes copied from
// `bytes` (unset when bytes is null) and room for `capacity` bytes.
TextObject* new_text_object(const void* bytes, int32_t length, int32_t capacity);

class Text {
 public:
  // Init empty.
  Text() noexcept = default;

  // ---- construction ----------------------------------------------------
  // count bytes; a negative count means up to the first zero byte; a null
  // pointer gives a text of length 0.
  static Text from_bytes(const void* bytes, int32_t count);
  // Up to the first zero byte (null gives the empty text).
  static Text from_cstr(const char* bytes);
  static Text from_string(std::string_view bytes);
  // count UTF-16 units, one byte per unit in the current code page; a
  // negative count means up to the first zero unit.
  static Text from_utf16(const char16_t* units, int32_t count);
  static Text from_byte(uint8_t byte);
  static Text from_int(int32_t n);
  static Text from_hex(uint32_t n);
  static Text from_number(double x);
  // Takes over one counted unit of a text object (see new_text_object).
  static Text adopt(TextObject* object) noexcept { return Text(Ref<TextTraits>::adopt(object)); }

  // ---- assignment --------------------------------------------------------
  void assign(const Text& other) noexcept { ref_.assign(other.ref_); }
  void assign_bytes(const char* bytes) { *this = from_cstr(bytes); }
  void assign_byte(uint8_t byte) { *this = from_byte(byte); }
  void assign_int(int32_t n) { *this = from_int(n); }
  void assign_hex(uint32_t n) { *this = from_hex(n); }
  void assign_number(double x) { *this = from_number(x); }
  // Release to empty.
  void reset() noexcept { ref_.reset(); }

  // ---- reading -----------------------------------------------------------
  int32_t length() const noexcept { return ref_->length; }
  bool empty() const noexcept { return ref_->length == 0; }
  // length bytes followed by a zero terminator.
  const char* data() const noexcept { return ref_->bytes(); }
  std::string_view view() const noexcept { return {data(), static_cast<size_t>(length())}; }
  int32_t serial() const noexcept { return ref_->serial; }
  const TextObject* object() const noexcept { return ref_.get(); }
  int32_t use_count() const noexcept { return ref_.use_count(); }
  bool same_object(const Text& other) const noexcept { return ref_.same_object(other.ref_); }

  uint8_t byte_at(int32_t i) const noexcept {
    return static_cast<uint32_t>(i) < static_cast<uint32_t>(length()) ? static_cast<uint8_t>(data()[i]) : 0;
  }
  uint8_t last_byte() const noexcept { return length() > 0 ? static_cast<uint8_t>(data()[length() - 1]) : 0; }

  // First occurrence of needle, 0 for an empty needle, -1 when absent; a
  // one-byte needle is searched before the first zero byte only.
  int32_t find(const Text& needle) const noexcept;
  // First b before the first zero byte, or -1.
  int32_t find_byte(uint8_t b) const noexcept;
  // Last b anywhere, or -1.
  int32_t find_last_byte(uint8_t b) const noexcept;

  Text left(int32_t n) const;
  Text right(int32_t n) const;
  Text middle(int32_t i, int32_t n) const;
  // Line k (0-based) of CR LF separated lines; k < 0 gives the first line.
  Text line(int32_t k) const;
  int32_t line_count() const noexcept;

  bool equal(const Text& other) const noexcept {
    return same_object(other) || (length() == other.length() && std::memcmp(data(), other.data(), static_cast<size_t>(length())) == 0);
  }
  bool operator==(const Text& other) const noexcept { return equal(other); }
  bool equal_bytes(const char* bytes) const noexcept;
  bool is_byte(uint8_t b) const noexcept { return length() == 1 && static_cast<uint8_t>(data()[0]) == b; }
  // Locale-aware comparison for the current language: this <= other, or
  // true when the comparison cannot be made.
  bool not_greater(const Text& other) const;

  // Writes length() units and a zero unit into buffer (length() + 1 units);
  // returns length().
  int32_t to_utf16(char16_t* buffer) const;
  std::u16string to_u16string() const;

  // ---- modification ------------------------------------------------------
  // Copy on write; also sets the serial to -1.
  TextObject* make_unique();
  void set_serial(int32_t serial);  // for the loader's program texts
  // Length becomes max(n, 0), bytes kept up to the shorter length, new bytes 0.
  void set_length(int32_t n);

  void append(const Text& other);
  // A count of 0 or less leaves the text untouched.
  void append_bytes(const void* bytes, int32_t count);
  void append_byte(uint8_t b) {
    TextObject* t = ref_.get_mutable();
    const int32_t n = t->length;
    if (t->refs == 1 && n < t->capacity) [[likely]] {
      // Header stores first: the byte stores may alias anything.
      t->length = n + 1;
      t->serial = -1;
      char* p = t->bytes() + n;
      p[0] = static_cast<char>(b);
      p[1] = 0;
      return;
    }
    append_byte_slow(b);
  }
  void append_cstr(const char* bytes);
  void append_utf16(const char16_t* units, int32_t count);
  void append_two_digits(int32_t n);
  void append_four_digits(int32_t n);
  void append_two_digits_space(int32_t n);

  // Removes n bytes from i (i clamped to 0..length, n < 0 as 0, cut at the end).
  void erase(int32_t i, int32_t n);
  void trim_left();   // leading bytes 1..32
  void trim_right();  // trailing bytes 0..32
  void upper();       // bytes before the first zero, current language
  void lower();
  // Drops trailing spaces, tabs and digits ("#" if nothing is left), then
  // for n >= 2 appends a space and n.
  void numbered(int32_t n);

 private:
  explicit Text(Ref<TextTraits> ref) noexcept : ref_(std::move(ref)) {}
  // Unique, serial -1, room for `needed` bytes; the length is unchanged.
  TextObject* unique_with_room(int64_t needed);
  void append_byte_slow(uint8_t b);
  void append_unaliased(const char* bytes, int32_t count);
  void map_bytes(const uint8_t* table);

  Ref<TextTraits> ref_;
};

// Concatenation into a new text.
Text operator+(const Text& a, const Text& b);
Text operator+(const Text& a, const char* b);
Text concat(uint8_t a, const Text& b);
Text concat(const Text& a, uint8_t b);

using TextList = TypedList<Text, kReferenceListFirstGrowth>;

}  // namespace velmo

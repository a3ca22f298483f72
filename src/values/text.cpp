/*
 * Builds, reads and edits byte strings whose header, bytes and closing zero share one heap block.
 * Reading methods work on the block directly and return new texts, while editing methods first
 * obtain a block held by this text alone, through make_unique() when the size cannot grow or
 * unique_with_room() when it can. They then change the bytes, store the new length and write the
 * zero after it. Any pointer into the block taken before that first step may be stale afterwards,
 * so edits go through the object it returns. Lengths are summed in 64 bits and checked against one
 * limit before they are narrowed.
 */
#include "values/text.hpp"

#include <cstdlib>
#include <string>

#include "values/codepage.hpp"
#include "values/memory.hpp"
#include "values/number_format.hpp"

namespace velmo {

// The initial count of 1 belongs to no handle, so handles coming and going never bring it to zero.
constinit EmptyTextStorage g_empty_text = {{1, 0, -1, 0}, {}};

namespace {

constexpr int64_t kMaxTextLength = INT32_MAX - 64;
// Applies only when a block grows in place; new and copied texts are sized exactly.
constexpr int32_t kMinTextCapacity = 16;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// For the operations that stop at the first zero byte (find_byte, line_count). Others, such as
// find_last_byte, line and the slices, use the full stored length.
int32_t zero_terminated_length(const char* bytes, int32_t length) {
  const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
  return zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - bytes) : length;
}

int32_t checked_length(size_t n) {
  if (n > static_cast<size_t>(kMaxTextLength)) out_of_memory();
  return static_cast<int32_t>(n);
}

// A new text of the given bytes; zero length gives the shared empty text.
Text slice(const char* bytes, int32_t n) { return n > 0 ? Text::from_bytes(bytes, n) : Text(); }

// Only the complete pair counts as a line break; a lone CR or LF is ordinary content. Testing k +
// 1 keeps the second read inside the range.
int32_t find_crlf(const char* bytes, int32_t from, int32_t length) {
  for (int32_t k = from; k + 1 < length; ++k) {
    if (bytes[k] == '\r' && bytes[k + 1] == '\n') return k;
  }
  return -1;
}

}  // namespace

// ---- object ----------------------------------------------------------------

TextObject* new_text_object(const void* bytes, int32_t length, int32_t capacity) {
  if (length < 0) length = 0;
  if (capacity < length) capacity = length;
  // The extra byte is for the closing zero and is not counted in capacity.
  auto* t = static_cast<TextObject*>(checked_malloc(sizeof(TextObject) + static_cast<size_t>(capacity) + 1));
  t->refs = 1;
  t->length = length;
  t->serial = -1;
  t->capacity = capacity;
  // With null bytes the content stays uninitialised, and the caller must fill all length bytes, as
  // from_utf16 does.
  if (bytes != nullptr && length > 0) std::memcpy(t->bytes(), bytes, static_cast<size_t>(length));
  t->bytes()[length] = 0;
  return t;
}

void TextTraits::destroy(TextObject* object) noexcept { checked_free(object); }

// Spare capacity is not carried over, and the copy starts with serial -1.
TextObject* TextTraits::clone(const TextObject& source) {
  return new_text_object(source.bytes(), source.length, source.length);
}

// ---- construction ------------------------------------------------------------

Text Text::from_bytes(const void* bytes, int32_t count) {
  // Null gives a separate empty object, not the shared one that slice returns.
  if (bytes == nullptr) return adopt(new_text_object(nullptr, 0, 0));
  // A negative count means zero-terminated input; otherwise exactly count bytes are taken, zeros
  // included.
  const size_t n = count < 0 ? std::strlen(static_cast<const char*>(bytes)) : static_cast<size_t>(count);
  const int32_t length = checked_length(n);
  return adopt(new_text_object(bytes, length, length));
}

Text Text::from_cstr(const char* bytes) { return from_bytes(bytes, -1); }

Text Text::from_string(std::string_view bytes) {
  const int32_t length = checked_length(bytes.size());
  return adopt(new_text_object(bytes.data(), length, length));
}

Text Text::from_utf16(const char16_t* units, int32_t count) {
  if (units == nullptr) return adopt(new_text_object(nullptr, 0, 0));
  size_t n = 0;
  if (count < 0) {
    while (units[n] != 0) ++n;
  } else {
    n = static_cast<size_t>(count);
  }
  const int32_t length = checked_length(n);
  // One unit becomes one byte, so the final size is known and the conversion can write straight
  // into the new block.
  TextObject* t = new_text_object(nullptr, length, length);
  utf16_to_bytes(units, length, t->bytes());
  return adopt(t);
}

Text Text::from_byte(uint8_t byte) {
  const char c = static_cast<char>(byte);
  return adopt(new_text_object(&c, 1, 1));
}

Text Text::from_int(int32_t n) {
  // The longest result, -2147483648, takes 11 bytes.
  char buffer[12];
  char* end = buffer + sizeof buffer;
  char* p = end;
  const bool negative = n < 0;
  // Negating in unsigned arithmetic also handles INT32_MIN, whose magnitude 2147483648 does not
  // fit int32_t.
  uint32_t v = negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  return from_bytes(p, static_cast<int32_t>(end - p));
}

// The width is fixed at eight digits: 255 gives 000000FF.
Text Text::from_hex(uint32_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buffer[8];
  for (int k = 7; k >= 0; --k) {
    buffer[k] = kHex[n & 15];
    n >>= 4;
  }
  return from_bytes(buffer, 8);
}

Text Text::from_number(double x) {
  char buffer[kNumberTextCapacity];
  const int32_t n = format_number(x, buffer);
  return from_bytes(buffer, n);
}

// ---- reading -----------------------------------------------------------------

int32_t Text::find(const Text& needle) const noexcept {
  const int32_t n = needle.length();
  // An empty needle is found at the start, even in an empty text.
  if (n == 0) return 0;
  if (n == 1) return find_byte(static_cast<uint8_t>(needle.data()[0]));
  const size_t at = view().find(needle.view());
  return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

// Searching for byte 0 gives -1, because the searched range ends before the first zero.
int32_t Text::find_byte(uint8_t b) const noexcept {
  const int32_t n = zero_terminated_length(data(), length());
  const void* at = std::memchr(data(), b, static_cast<size_t>(n));
  return at != nullptr ? static_cast<int32_t>(static_cast<const char*>(at) - data()) : -1;
}

int32_t Text::find_last_byte(uint8_t b) const noexcept {
  const void* at = memrchr(data(), b, static_cast<size_t>(length()));
  return at != nullptr ? static_cast<int32_t>(static_cast<const char*>(at) - data()) : -1;
}

Text Text::left(int32_t n) const { return slice(data(), clamp(n, 0, length())); }

Text Text::right(int32_t n) const {
  // Clamping first keeps the start pointer inside the text when n is negative or too large.
  n = clamp(n, 0, length());
  return slice(data() + length() - n, n);
}

Text Text::middle(int32_t i, int32_t n) const {
  i = clamp(i, 0, length());
  // Limiting n to what remains after i avoids computing i + n, which could overflow. With length
  // 5, i = 3 and n = 10, n becomes 2.
  n = clamp(n, 0, length() - i);
  return slice(data() + i, n);
}

// Lines count from 0, and a negative k gives the first line. For k = 1 in a, CR, LF, b, the break
// is at 1, so the line starts at 3 and is b. Too few breaks give an empty text.
Text Text::line(int32_t k) const {
  const char* p = data();
  const int32_t len = length();
  int32_t start = 0;
  for (int32_t j = 0; j < k; ++j) {
    const int32_t at = find_crlf(p, start, len);
    if (at < 0) return Text();
    start = at + 2;
  }
  int32_t end = find_crlf(p, start, len);
  if (end < 0) end = len;
  return slice(p + start, end - start);
}

int32_t Text::line_count() const noexcept {
  if (length() == 0) return 0;
  const char* p = data();
  const int32_t n = zero_terminated_length(p, length());
  int32_t pairs = 0;
  for (int32_t at = find_crlf(p, 0, n); at >= 0; at = find_crlf(p, at + 2, n)) ++pairs;
  // A closing pair ends the last line instead of opening another: a, CR, LF is one line, and a,
  // CR, LF, b is two.
  const bool ends_with_crlf = n >= 2 && p[n - 2] == '\r' && p[n - 1] == '\n';
  return pairs + (ends_with_crlf ? 0 : 1);
}

// Null equals an empty text. The lengths are compared first, so memcmp stays within both buffers.
bool Text::equal_bytes(const char* bytes) const noexcept {
  if (bytes == nullptr) return length() == 0;
  const size_t n = std::strlen(bytes);
  return n == static_cast<size_t>(length()) && std::memcmp(data(), bytes, n) == 0;
}

bool Text::not_greater(const Text& other) const {
  bool ok = false;
  const int r = collate_bytes(data(), length(), other.data(), other.length(), &ok);
  // A comparison that could not be made counts as not greater.
  return !ok || r <= 0;
}

// The buffer must hold length() + 1 units; the returned count leaves out the closing zero.
int32_t Text::to_utf16(char16_t* buffer) const {
  bytes_to_utf16(data(), length(), buffer);
  buffer[length()] = 0;
  return length();
}

std::u16string Text::to_u16string() const {
  std::u16string out(static_cast<size_t>(length()), u'\0');
  bytes_to_utf16(data(), length(), out.data());
  return out;
}

// ---- modification --------------------------------------------------------------

TextObject* Text::unique_with_room(int64_t needed) {
  // Returns an object held only by this text, with capacity for at least needed bytes and its
  // length unchanged; the caller sets the new length and the closing zero.
  if (needed > kMaxTextLength) out_of_memory();
  TextObject* t = ref_.get_mutable();
  if (t->refs != 1 || ref_.is_empty_object()) {
    // needed can be below the current length when set_length shrinks a shared text, yet all old
    // bytes are copied.
    const int32_t capacity = static_cast<int32_t>(needed > t->length ? needed : t->length);
    TextObject* copy = new_text_object(t->bytes(), t->length, capacity);
    // The old unit is given up only after its bytes are copied, since releasing it first could
    // free them.
    ref_.reset_adopt(copy);
    return copy;
  }
  if (needed > t->capacity) {
    // Doubling keeps repeated appends from reallocating each time. Capacity 40 with 41 needed
    // grows to 80; capacity 3 with 4 needed gives 6, raised to 16.
    int64_t capacity = int64_t{t->capacity} * 2;
    if (capacity < needed) capacity = needed;
    if (capacity < kMinTextCapacity) capacity = kMinTextCapacity;
    if (capacity > kMaxTextLength) capacity = kMaxTextLength;
    // The block may move, so the handle is pointed at the new address without touching the count.
    t = static_cast<TextObject*>(checked_realloc(t, sizeof(TextObject) + static_cast<size_t>(capacity) + 1));
    t->capacity = static_cast<int32_t>(capacity);
    ref_.rebind(t);
  }
  t->serial = -1;
  return t;
}

// For edits that never lengthen the text; a block already held alone is kept with its capacity.
TextObject* Text::make_unique() {
  TextObject* t = ref_.make_unique();
  t->serial = -1;
  return t;
}

void Text::set_serial(int32_t serial) {
  // The shared empty object must not be written, so an empty text gets its own first. For other
  // texts the serial is written in place, and every holder of the object sees it.
  if (ref_.is_empty_object()) make_unique();
  ref_.get_mutable()->serial = serial;
}

void Text::set_length(int32_t n) {
  if (n < 0) n = 0;
  TextObject* t = unique_with_room(n);
  // unique_with_room leaves the old length in place, which marks where the zero fill starts.
  if (n > t->length) std::memset(t->bytes() + t->length, 0, static_cast<size_t>(n - t->length));
  t->length = n;
  t->bytes()[n] = 0;
}

// The bytes must lie outside this text's block, because making room can move or free it. A count
// of 0 still leaves the object unshared.
void Text::append_unaliased(const char* bytes, int32_t count) {
  TextObject* t = unique_with_room(int64_t{length()} + count);
  if (count > 0) std::memcpy(t->bytes() + t->length, bytes, static_cast<size_t>(count));
  t->length += count;
  t->bytes()[t->length] = 0;
}

void Text::append(const Text& other) {
  if (same_object(other)) {
    const int32_t n = length();
    TextObject* t = unique_with_room(int64_t{n} * 2);
    // The source is read from the block after growth, as the old address may be gone. With ab, n
    // is 2 and the result is abab.
    std::memcpy(t->bytes() + n, t->bytes(), static_cast<size_t>(n));
    t->length = n * 2;
    t->bytes()[t->length] = 0;
    return;
  }
  append_unaliased(other.data(), other.length());
}

void Text::append_bytes(const void* bytes, int32_t count) {
  // Nothing to add leaves the object shared and its serial unchanged.
  if (count <= 0 || bytes == nullptr) return;
  const char* p = static_cast<const char*>(bytes);
  const TextObject* t = ref_.get();
  // Compared as integers, because ordering pointers into unrelated blocks has no specified result.
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto own = reinterpret_cast<uintptr_t>(t->bytes());
  if (at >= own && at <= own + static_cast<uintptr_t>(t->capacity)) {  // from this text's own block
    // The bytes are saved first, since growing the block could invalidate p.
    const std::string copy(p, static_cast<size_t>(count));
    append_unaliased(copy.data(), count);
    return;
  }
  append_unaliased(p, count);
}

void Text::append_byte_slow(uint8_t b) {
  const char c = static_cast<char>(b);
  append_unaliased(&c, 1);
}

void Text::append_cstr(const char* bytes) {
  if (bytes == nullptr) {
    // Appending nothing still unshares the object and resets its serial, which append_bytes would
    // skip for a zero count.
    make_unique();
    return;
  }
  const int32_t n = checked_length(std::strlen(bytes));
  if (n == 0) {
    make_unique();
    return;
  }
  append_bytes(bytes, n);
}

void Text::append_utf16(const char16_t* units, int32_t count) {
  size_t n = 0;
  if (units != nullptr) {
    if (count < 0) {
      while (units[n] != 0) ++n;
    } else {
      n = static_cast<size_t>(count);
    }
  }
  const int32_t add = checked_length(n);
  TextObject* t = unique_with_room(int64_t{length()} + add);
  // Converts directly into the reserved room; the old length is the write offset, so it is updated
  // afterwards.
  utf16_to_bytes(units, add, t->bytes() + t->length);
  t->length += add;
  t->bytes()[t->length] = 0;
}

void Text::append_two_digits(int32_t n) {
  // Only the low 8 bits count, read as signed, before clamping: 261 gives 05, 100 gives 99, and
  // 200 becomes -56 and gives 00.
  const int v = clamp(static_cast<int8_t>(n), 0, 99);
  const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  append_unaliased(digits, 2);
}

void Text::append_four_digits(int32_t n) {
  // The same with 16 bits: 12000 gives 9999, and 40000 turns negative and gives 0000.
  const int v = clamp(static_cast<int16_t>(n), 0, 9999);
  const char digits[4] = {static_cast<char>('0' + v / 1000), static_cast<char>('0' + v / 100 % 10),
                          static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  append_unaliased(digits, 4);
}

void Text::append_two_digits_space(int32_t n) {
  const int v = clamp(static_cast<int8_t>(n), 0, 99);
  // Only the tens place is blanked, so 0 gives a space and then 0.
  const char digits[2] = {v < 10 ? ' ' : static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  append_unaliased(digits, 2);
}

void Text::erase(int32_t i, int32_t n) {
  i = clamp(i, 0, length());
  n = clamp(n, 0, length() - i);
  // Returns before make_unique, so a shared object is not copied for nothing.
  if (n == 0) return;
  TextObject* t = make_unique();
  char* p = t->bytes();
  // The ranges can overlap, hence memmove. Removing 2 bytes at 1 from abcdef moves def down and
  // leaves adef.
  std::memmove(p + i, p + i + n, static_cast<size_t>(t->length - i - n));
  t->length -= n;
  p[t->length] = 0;
}

void Text::trim_left() {
  TextObject* t = make_unique();
  char* p = t->bytes();
  // Strips bytes 1 to 32; a zero byte stops the scan.
  int32_t k = 0;
  while (k < t->length && static_cast<uint8_t>(p[k]) >= 1 && static_cast<uint8_t>(p[k]) <= 32) ++k;
  if (k == 0) return;
  std::memmove(p, p + k, static_cast<size_t>(t->length - k));
  t->length -= k;
  p[t->length] = 0;
}

void Text::trim_right() {
  TextObject* t = make_unique();
  // Unlike trim_left, this also strips zero bytes at the end.
  char* p = t->bytes();
  while (t->length > 0 && static_cast<uint8_t>(p[t->length - 1]) <= 32) --t->length;
  p[t->length] = 0;
}

void Text::map_bytes(const uint8_t* table) {
  TextObject* t = make_unique();
  auto* p = reinterpret_cast<uint8_t*>(t->bytes());
  // Stops at the first zero byte and leaves the rest as it is. The table needs 256 entries, since
  // any byte value can index it.
  for (int32_t k = 0; k < t->length && p[k] != 0; ++k) p[k] = table[p[k]];
}

void Text::upper() { map_bytes(code_page_tables().upper); }
void Text::lower() { map_bytes(code_page_tables().lower); }

// Replaces a trailing number: Level 3 with n = 4 becomes Level 4, and with n = 1 just Level. A
// text of only digits and blanks becomes #, so 12 with n = 2 gives # 2.
void Text::numbered(int32_t n) {
  TextObject* t = make_unique();
  const char* p = t->bytes();
  while (t->length > 0) {
    const char c = p[t->length - 1];
    if (c != ' ' && c != '\t' && !(c >= '0' && c <= '9')) break;
    --t->length;
  }
  // The length and closing zero must be in place before the appends, which may move the block; t
  // is not used after them.
  t->bytes()[t->length] = 0;
  if (t->length == 0) append_byte('#');
  if (n >= 2) {
    append_byte(' ');
    append(from_int(n));
  }
}

// ---- concatenation ---------------------------------------------------------------

namespace {

Text join(const char* a, int32_t na, const char* b, int32_t nb) {
  const int64_t total = int64_t{na} + nb;
  if (total > kMaxTextLength) out_of_memory();
  // Allocates once for both parts; the second copy overwrites the zero placed after a. The
  // operands are only read, so both may be the same text.
  TextObject* t = new_text_object(a, na, static_cast<int32_t>(total));
  std::memcpy(t->bytes() + na, b, static_cast<size_t>(nb));
  t->length = static_cast<int32_t>(total);
  t->bytes()[t->length] = 0;
  return Text::adopt(t);
}

}  // namespace

Text operator+(const Text& a, const Text& b) { return join(a.data(), a.length(), b.data(), b.length()); }

Text operator+(const Text& a, const char* b) {
  const int32_t nb = b != nullptr ? checked_length(std::strlen(b)) : 0;
  // memcpy needs a valid pointer even for zero bytes, so null is replaced by an empty string.
  return join(a.data(), a.length(), b != nullptr ? b : "", nb);
}

Text concat(uint8_t a, const Text& b) {
  const char c = static_cast<char>(a);
  return join(&c, 1, b.data(), b.length());
}

Text concat(const Text& a, uint8_t b) {
  const char c = static_cast<char>(b);
  return join(a.data(), a.length(), &c, 1);
}

}  // namespace velmo

// Text operations driven by arbitrary bytes, checked against a std::string model,
// plus Number reading and formatting of arbitrary input.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "values/number_format.hpp"
#include "values/text.hpp"

namespace {

using velmo::Text;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Length and bytes must match the model, and a zero byte must follow the text even though the
// length doesn't count it.
void check_text(const Text& t, const std::string& model) {
  check(t.length() == static_cast<int32_t>(model.size()));
  check(std::memcmp(t.data(), model.data(), model.size()) == 0);
  check(t.data()[t.length()] == 0);
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Reading never looks past the given bytes and always gives a Number.
  const double x = velmo::read_number(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  char buffer[velmo::kNumberTextCapacity];
  const int32_t n = velmo::format_number(x, buffer);
  // The length excludes the terminating zero, so it must stay below the capacity.
  check(n > 0 && n < velmo::kNumberTextCapacity && buffer[n] == 0);
  if (size >= 8) {
    double y;
    std::memcpy(&y, data, sizeof y);
    const int32_t m = velmo::format_number(y, buffer);
    // A sign, 15 digits, a point and a five-character exponent such as e-308 make 22.
    check(m > 0 && m <= 22);
    const double back = velmo::read_number(buffer, m);
    // 15 digits round the largest finite values up past the range: those read as infinity.
    if (std::isfinite(y) && y != 0 && std::isfinite(back)) check(std::fabs(back - y) <= std::fabs(y) * 1e-13);
    // The largest double, about 1.7976931348623157e308, rounds up at 15 digits to
    // 1.79769313486232e308, which is out of range. Values below this bound must read back as
    // finite.
    if (std::isfinite(y) && std::fabs(y) < 1.79769313486231e308) check(std::isfinite(back));
  }

  Text texts[2];
  std::string models[2];
  size_t i = 0;
  // Arguments are signed, -128 to 127, so negative positions and counts are tried too. It gives 0
  // after the last byte.
  auto next = [&]() -> int32_t { return i < size ? static_cast<int8_t>(data[i++]) : 0; };
  while (i < size) {
    const int op = data[i++] % 10;
    const int which = next() & 1;
    Text& t = texts[which];
    std::string& model = models[which];
    const int32_t a = next();
    const int32_t b = next();
    const int32_t len = t.length();
    switch (op) {
      case 0: t.append_byte(static_cast<uint8_t>(a)); model.push_back(static_cast<char>(a)); break;
      case 1: {
        const std::string other = models[which ^ 1];
        t.append(texts[which ^ 1]);
        model += other;
        break;
      }
      // The start is clamped into the text first, then the count to what remains. With length 5, a
      // = -2 and b = 3, the first three bytes go; the negative start doesn't shorten the count.
      case 2: t.erase(a, b); {
          const int32_t from = clamp(a, 0, len);
          model.erase(static_cast<size_t>(from), static_cast<size_t>(clamp(b, 0, len - from)));
        }
        break;
      case 3: {
        const int32_t from = clamp(a, 0, len);
        t = t.middle(a, b);
        model = model.substr(static_cast<size_t>(from), static_cast<size_t>(clamp(b, 0, len - from)));
        break;
      }
      case 4: t = t.left(a); model = model.substr(0, static_cast<size_t>(clamp(a, 0, len))); break;
      case 5: {
        // Taking more than the length keeps the whole text, and a negative count gives an empty
        // one.
        const int32_t k = clamp(a, 0, len);
        t = t.right(a);
        model = model.substr(static_cast<size_t>(len - k));
        break;
      }
      case 6: texts[which ^ 1] = t; models[which ^ 1] = model; break;  // share, then copy on write
      case 7: t.set_length(a); model.resize(static_cast<size_t>(a < 0 ? 0 : a), '\0'); break;
      case 8: {
        const Text line = t.line(a);
        check(line.length() <= t.length());
        // A line of two or more bytes must occur in the text, no later than where it still fits.
        if (line.length() >= 2) check(t.find(line) >= 0 && t.find(line) <= t.length() - line.length());
        check(t.line_count() >= 0 && t.line_count() <= t.length());
        break;
      }
      // The source is the text's own storage, so appending has to work even when that storage must
      // grow.
      default: t.append_bytes(t.data(), clamp(a, 0, len)); model += model.substr(0, static_cast<size_t>(clamp(a, 0, len))); break;
    }
    check_text(texts[0], models[0]);
    check_text(texts[1], models[1]);
    // Appending one text to the other can grow both quickly, so the run ends once the first passes
    // 65536 bytes.
    if (texts[0].length() > 1 << 16) break;
  }
  return 0;
}

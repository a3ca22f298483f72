/*
 * Looks up keys in one constant table by keysym, by name or by hardware position, and converts
 * between characters and keys of a US layout. Every lookup is a linear scan that returns a pointer
 * into the table, valid for the life of the program, or null when nothing matches. The character
 * functions build on the keysym lookup and on two parallel strings that pair shifted with
 * unshifted characters. Nothing here is modified after start-up, so calls may come in any order.
 */
#include "platform/keysyms.hpp"

#include <cstring>

namespace velmo {
namespace {

// Short names keep the rows of the table readable.
constexpr bool E = true;  // extended
constexpr bool N = false;

// Each row is name, keysym, virtual-key code, scan code, extended flag. Keysyms are unique, but
// virtual-key and scan codes repeat: both Shift keys give 16, and scan code 0x52 serves Insert,
// KP_0 and KP_Insert. A search by scan code therefore needs further conditions.
const KeyInfo kKeys[] = {
    // Letters and digits.
    {"a", 0x61, 65, 0x1E, N}, {"b", 0x62, 66, 0x30, N}, {"c", 0x63, 67, 0x2E, N}, {"d", 0x64, 68, 0x20, N},
    {"e", 0x65, 69, 0x12, N}, {"f", 0x66, 70, 0x21, N}, {"g", 0x67, 71, 0x22, N}, {"h", 0x68, 72, 0x23, N},
    {"i", 0x69, 73, 0x17, N}, {"j", 0x6A, 74, 0x24, N}, {"k", 0x6B, 75, 0x25, N}, {"l", 0x6C, 76, 0x26, N},
    {"m", 0x6D, 77, 0x32, N}, {"n", 0x6E, 78, 0x31, N}, {"o", 0x6F, 79, 0x18, N}, {"p", 0x70, 80, 0x19, N},
    {"q", 0x71, 81, 0x10, N}, {"r", 0x72, 82, 0x13, N}, {"s", 0x73, 83, 0x1F, N}, {"t", 0x74, 84, 0x14, N},
    {"u", 0x75, 85, 0x16, N}, {"v", 0x76, 86, 0x2F, N}, {"w", 0x77, 87, 0x11, N}, {"x", 0x78, 88, 0x2D, N},
    {"y", 0x79, 89, 0x15, N}, {"z", 0x7A, 90, 0x2C, N},
    {"0", 0x30, 48, 0x0B, N}, {"1", 0x31, 49, 0x02, N}, {"2", 0x32, 50, 0x03, N}, {"3", 0x33, 51, 0x04, N},
    {"4", 0x34, 52, 0x05, N}, {"5", 0x35, 53, 0x06, N}, {"6", 0x36, 54, 0x07, N}, {"7", 0x37, 55, 0x08, N},
    {"8", 0x38, 56, 0x09, N}, {"9", 0x39, 57, 0x0A, N},
    // Punctuation of a US layout.
    {"minus", 0x2D, 189, 0x0C, N}, {"equal", 0x3D, 187, 0x0D, N}, {"bracketleft", 0x5B, 219, 0x1A, N},
    {"bracketright", 0x5D, 221, 0x1B, N}, {"backslash", 0x5C, 220, 0x2B, N}, {"semicolon", 0x3B, 186, 0x27, N},
    {"apostrophe", 0x27, 222, 0x28, N}, {"grave", 0x60, 192, 0x29, N}, {"comma", 0x2C, 188, 0x33, N},
    {"period", 0x2E, 190, 0x34, N}, {"slash", 0x2F, 191, 0x35, N}, {"space", 0x20, 32, 0x39, N},
    // Function keys.
    {"F1", 0xFFBE, 112, 0x3B, N}, {"F2", 0xFFBF, 113, 0x3C, N}, {"F3", 0xFFC0, 114, 0x3D, N},
    {"F4", 0xFFC1, 115, 0x3E, N}, {"F5", 0xFFC2, 116, 0x3F, N}, {"F6", 0xFFC3, 117, 0x40, N},
    {"F7", 0xFFC4, 118, 0x41, N}, {"F8", 0xFFC5, 119, 0x42, N}, {"F9", 0xFFC6, 120, 0x43, N},
    {"F10", 0xFFC7, 121, 0x44, N}, {"F11", 0xFFC8, 122, 0x57, N}, {"F12", 0xFFC9, 123, 0x58, N},
    // Editing and control keys.
    {"Return", 0xFF0D, 13, 0x1C, N}, {"Escape", 0xFF1B, 27, 0x01, N}, {"Tab", 0xFF09, 9, 0x0F, N},
    {"ISO_Left_Tab", 0xFE20, 9, 0x0F, N}, {"BackSpace", 0xFF08, 8, 0x0E, N},
    {"Pause", 0xFF13, 19, 0x45, N}, {"Print", 0xFF61, 42, 0x37, E},
    {"Caps_Lock", 0xFFE5, 20, 0x3A, N}, {"Num_Lock", 0xFF7F, 144, 0x45, E}, {"Scroll_Lock", 0xFF14, 145, 0x46, N},
    {"Insert", 0xFF63, 45, 0x52, E}, {"Delete", 0xFFFF, 46, 0x53, E}, {"Home", 0xFF50, 36, 0x47, E},
    {"End", 0xFF57, 35, 0x4F, E}, {"Prior", 0xFF55, 33, 0x49, E}, {"Next", 0xFF56, 34, 0x51, E},
    {"Left", 0xFF51, 37, 0x4B, E}, {"Up", 0xFF52, 38, 0x48, E}, {"Right", 0xFF53, 39, 0x4D, E},
    {"Down", 0xFF54, 40, 0x50, E},
    // Modifiers.
    {"Shift_L", 0xFFE1, 16, 0x2A, N}, {"Shift_R", 0xFFE2, 16, 0x36, N}, {"Control_L", 0xFFE3, 17, 0x1D, N},
    {"Control_R", 0xFFE4, 17, 0x1D, E}, {"Alt_L", 0xFFE9, 18, 0x38, N}, {"Alt_R", 0xFFEA, 18, 0x38, E},
    {"ISO_Level3_Shift", 0xFE03, 18, 0x38, E}, {"Meta_L", 0xFFE7, 18, 0x38, N},
    {"Super_L", 0xFFEB, 91, 0x5B, E}, {"Super_R", 0xFFEC, 92, 0x5C, E}, {"Menu", 0xFF67, 93, 0x5D, E},
    // The keypad with Num Lock on.
    {"KP_0", 0xFFB0, 96, 0x52, N}, {"KP_1", 0xFFB1, 97, 0x4F, N}, {"KP_2", 0xFFB2, 98, 0x50, N},
    {"KP_3", 0xFFB3, 99, 0x51, N}, {"KP_4", 0xFFB4, 100, 0x4B, N}, {"KP_5", 0xFFB5, 101, 0x4C, N},
    {"KP_6", 0xFFB6, 102, 0x4D, N}, {"KP_7", 0xFFB7, 103, 0x47, N}, {"KP_8", 0xFFB8, 104, 0x48, N},
    {"KP_9", 0xFFB9, 105, 0x49, N}, {"KP_Decimal", 0xFFAE, 110, 0x53, N},
    // The keypad with Num Lock off: the navigation codes, not extended.
    {"KP_Insert", 0xFF9E, 45, 0x52, N}, {"KP_End", 0xFF9C, 35, 0x4F, N}, {"KP_Down", 0xFF99, 40, 0x50, N},
    {"KP_Next", 0xFF9B, 34, 0x51, N}, {"KP_Left", 0xFF96, 37, 0x4B, N}, {"KP_Begin", 0xFF9D, 12, 0x4C, N},
    {"KP_Right", 0xFF98, 39, 0x4D, N}, {"KP_Home", 0xFF95, 36, 0x47, N}, {"KP_Up", 0xFF97, 38, 0x48, N},
    {"KP_Prior", 0xFF9A, 33, 0x49, N}, {"KP_Delete", 0xFF9F, 46, 0x53, N},
    // The keypad's other keys, whatever Num Lock says.
    {"KP_Enter", 0xFF8D, 13, 0x1C, E}, {"KP_Add", 0xFFAB, 107, 0x4E, N}, {"KP_Subtract", 0xFFAD, 109, 0x4A, N},
    {"KP_Multiply", 0xFFAA, 106, 0x37, N}, {"KP_Divide", 0xFFAF, 111, 0x35, E},
};

// Keypad keysyms with Num Lock on and off, pairwise.
const uint32_t kKeypadPairs[][2] = {
    {0xFFB0, 0xFF9E}, {0xFFB1, 0xFF9C}, {0xFFB2, 0xFF99}, {0xFFB3, 0xFF9B}, {0xFFB4, 0xFF96}, {0xFFB5, 0xFF9D},
    {0xFFB6, 0xFF98}, {0xFFB7, 0xFF95}, {0xFFB8, 0xFF97}, {0xFFB9, 0xFF9A}, {0xFFAE, 0xFF9F},
};

// Shifted characters of a US layout and the key under them.
const char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";
// Must stay index for index in step with kShifted, 21 characters each: '{' and '[' are both at
// index 13.
const char kUnshifted[] = "`1234567890-=[]\\;',./";

}  // namespace

const KeyInfo* key_by_keysym(uint32_t keysym) {
  for (const KeyInfo& k : kKeys)
    if (k.keysym == keysym) return &k;
  return nullptr;
}

// The match is exact and case-sensitive: "a" is found, "A" is not.
const KeyInfo* key_by_name(std::string_view name) {
  for (const KeyInfo& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

const KeyInfo* key_by_keycode(int x_keycode) {
  // X keycode 38 gives scan code 30 (0x1E), the A key.
  const int scan = x_keycode - 8;
  if (scan <= 0 || scan >= 0x54) return nullptr;
  // Requiring a printable, non-extended keysym keeps out control and keypad rows. Keycode 36 gives
  // 0x1C, which belongs to Return, so the result is null.
  for (const KeyInfo& k : kKeys)
    if (k.scan == scan && !k.extended && k.keysym >= 0x20 && k.keysym <= 0x7E) return &k;
  return nullptr;
}

// Right (scan code 0x4D, extended) gives 0x14D. The system-key flag depends on held modifiers and
// is not set here.
int32_t key_event_flags(const KeyInfo& k) { return int32_t(k.scan) | (k.extended ? 0x100 : 0); }

// Applying it twice is harmless, since no keysym of the second column appears in the first.
uint32_t keypad_without_num_lock(uint32_t keysym) {
  for (const auto& p : kKeypadPairs)
    if (p[0] == keysym) return p[1];
  return keysym;
}

// Also true for KP_Decimal, because it has a pair in the table.
bool is_keypad_digit_keysym(uint32_t keysym) {
  for (const auto& p : kKeypadPairs)
    if (p[0] == keysym) return true;
  return false;
}

// Sets key and shift on every path, also when it returns false. Shifted symbols must be tested
// before the general printable range, because '!' and its like have no row of their own.
bool us_key_for_char(uint32_t c, const KeyInfo*& key, bool& shift) {
  shift = false;
  key = nullptr;
  if (c == '\r' || c == '\n') key = key_by_keysym(0xFF0D);
  else if (c == '\t') key = key_by_keysym(0xFF09);
  else if (c == '\b') key = key_by_keysym(0xFF08);
  else if (c == 27) key = key_by_keysym(0xFF1B);
  else if (c >= 'A' && c <= 'Z') {
    // The table lists letters by their lower-case keysym, 32 above the capital.
    key = key_by_keysym(c + 32);
    shift = true;
  } else if (c > 0 && c < 128 && std::strchr(kShifted, int(c))) {
    // '!' is at index 1 and gives the '1' key. The range test before this matters because strchr
    // narrows its argument to char: 0 would match the terminator, and 0x121 would pass for '!'.
    key = key_by_keysym(uint8_t(kUnshifted[std::strchr(kShifted, int(c)) - kShifted]));
    shift = true;
  } else if (c >= 0x20 && c <= 0x7E) {
    // For printable ASCII the keysym equals the character code. Beyond it, as with 0xE9, key stays
    // null.
    key = key_by_keysym(c);
  }
  return key != nullptr;
}

// The reverse of us_key_for_char. Shift affects just the printable keys; keypad and control keys
// give the same character either way.
uint32_t us_char_for_key(const KeyInfo& k, bool shift) {
  const uint32_t s = k.keysym;
  if (s >= 'a' && s <= 'z') return shift ? s - 32 : s;
  if (s >= 0x20 && s <= 0x7E) {
    if (!shift) return s;
    const char* at = std::strchr(kUnshifted, int(s));
    // Shift turns '2' into '@'; a key without a shifted partner keeps its own character.
    return at && s != ' ' ? uint32_t(uint8_t(kShifted[at - kUnshifted])) : s;
  }
  switch (s) {
    case 0xFF0D: case 0xFF8D: return 13;
    case 0xFF09: return 9;
    case 0xFF08: return 8;
    case 0xFF1B: return 27;
    case 0xFFAB: return '+';
    case 0xFFAD: return '-';
    case 0xFFAA: return '*';
    case 0xFFAF: return '/';
    case 0xFFAE: return '.';
    default: break;
  }
  // KP_7 (0xFFB7) gives '7'. The keysyms for Num Lock off, such as KP_Home, fall through to 0.
  if (s >= 0xFFB0 && s <= 0xFFB9) return '0' + (s - 0xFFB0);
  return 0;
}

}  // namespace velmo

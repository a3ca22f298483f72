/*
 * Checks how keyboard, pointer and joystick input reaches the engine, using a headless display in
 * place of a real window. Key names, keycodes and script texts are tested as plain conversions.
 * Scripts are parsed into events with ticks, handed to the headless backend and delivered when the
 * display is pumped. The pointer and character tests share a fixture that connects an input state
 * to the display's pump hooks, so a new pointer position takes effect only at a pump.
 */
#include <gtest/gtest.h>

#include "runtime/checked_size.hpp"
#include "../graphics/display_fixture.hpp"
#include "input/input.hpp"
#include "platform/headless/input_script.hpp"
#include "platform/keysyms.hpp"
#include "runtime/checked_size.hpp"

namespace velmo {
namespace {

TEST(KeyRemap, ExtendedAndKeypadKeysBecomeTheEngineCodes) {
  struct Case {
    const char* key;
    int32_t code;
  };
  // The pairs matter more than the single codes: KP_Up gives 104 and Up gives 38, although both
  // mean up, and KP_Up and KP_8 agree. Left Shift, Control and Alt give 16, 17 and 18, while the
  // right ones give 161, 163 and 165.
  const Case cases[] = {
      {"KP_Up", 104},    {"Up", 38},         {"KP_Home", 103},   {"Home", 36},      {"KP_Begin", 101},
      {"KP_Insert", 96}, {"Insert", 45},     {"KP_Delete", 110}, {"Delete", 46},    {"KP_8", 104},
      {"KP_Decimal", 110}, {"KP_Enter", 173}, {"Return", 13},    {"Shift_L", 16},   {"Shift_R", 161},
      {"Control_L", 17}, {"Control_R", 163}, {"Alt_L", 18},      {"Alt_R", 165},    {"ISO_Level3_Shift", 165},
      {"KP_Divide", 111}, {"slash", 191},    {"F10", 121},       {"Pause", 19},     {"Num_Lock", 144},
  };
  for (const Case& c : cases) {
    const KeyInfo* k = key_by_name(c.key);
    ASSERT_NE(k, nullptr) << c.key;
    EXPECT_EQ(remap_key(k->vk, key_event_flags(*k)), c.code) << c.key;
  }
}

TEST(KeyTable, KeycodesOfTheMainBlockFallBackToTheUsKeyThere) {
  EXPECT_STREQ(key_by_keycode(38)->name, "a");  // evdev 30, scan 0x1E
  EXPECT_STREQ(key_by_keycode(10)->name, "1");
  EXPECT_STREQ(key_by_keycode(61)->name, "slash");
  EXPECT_EQ(key_by_keycode(111), nullptr);  // an extended key has its keysym
  // Maps the keysym of keypad 8 to that of keypad Up, the meaning of the same key with Num Lock
  // off.
  EXPECT_EQ(keypad_without_num_lock(0xFFB8), 0xFF97u);
  const KeyInfo* k = nullptr;
  bool shift = false;
  // k and shift are filled in by the call, so a failure must stop the test before k is read.
  ASSERT_TRUE(us_key_for_char('?', k, shift));
  EXPECT_STREQ(k->name, "slash");
  EXPECT_TRUE(shift);
  EXPECT_FALSE(us_key_for_char(0xE9, k, shift));  // no key of its own on a US layout
  EXPECT_EQ(us_char_for_key(*key_by_name("2"), true), uint32_t('@'));
}

TEST(InputScript, MalformedLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"0 key down a\n\n5 jump\n", "s:3: unknown event 'jump'"},
      {"5 key down a\n4 key up a\n", "s:2: tick 4 comes after tick 5"},
      {"x key down a\n", "s:1: expected a tick (a whole number) first, not 'x'"},
      {"-1 close\n", "s:1: expected a tick (a whole number) first, not '-1'"},
      {"1 key down Hyper\n", "s:1: unknown key name 'Hyper'"},
      {"1 key press a\n", "s:1: expected key down|up NAME"},
      {"1 type \"abc\n", "s:1: a quoted text has no closing quote"},
      {"1 type \"a\\qb\"\n", "s:1: unknown escape \\q in a quoted text"},
      {"1 type \"\xff\"\n", "s:1: the text is not UTF-8"},
      {"1 mouse 1\n", "s:1: expected mouse X Y (whole numbers of pixels)"},
      {"1 press middle\n", "s:1: expected press left|right"},
      {"1 joystick 4 connect\n", "s:1: expected a joystick number 0 to 3"},
      {"1 joystick 0 button 5 down\n", "s:1: expected a joystick button 1 to 4"},
      {"1 joystick 0 axis w 3\n", "s:1: expected axis x, y or z"},
      {"1 toggle numlock maybe\n", "s:1: expected toggle numlock|capslock|scrolllock|insert on|off"},
      {"1 close now\n", "s:1: expected close with nothing after it"},
      {"7\n", "s:1: expected an event after the tick"},
  };
  for (const Case& c : cases) {
    InputScript s;
    std::string err;
    EXPECT_FALSE(parse_input_script(c.text, "s", s, err)) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
  InputScript s;
  std::string err;
  ASSERT_TRUE(parse_input_script("# c\n0 type \"a \\\"b\\\"\" # c\n\n3 close\n", "s", s, err)) << err;
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].words[0], "a \"b\"");
  EXPECT_EQ(s.events[1].tick, 3);
  EXPECT_EQ(s.events[1].line, 4);
}

// A script makes at most kBudgetEvents platform events: a typed character counts 5 (Shift
// and the key down and up, the character), a char character and every other event 1.
TEST(InputScript, EventsPastTheBudgetAreRefused) {
  const std::string budget_err = "s:2: the script makes more than " + std::to_string(kBudgetEvents) + " input events";
  const std::string type_err = "s:1: the script makes more than " + std::to_string(kBudgetEvents) + " input events";
  // n / 5 rounds down, so that many typed characters cost at most n events, and one more always
  // costs over n, even if the budget is not a multiple of 5.
  const size_t n = size_t(kBudgetEvents);
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: the script is read
  };
  const Case cases[] = {
      {"type at the budget", "0 type \"" + std::string(n / 5, 'a') + "\"\n", ""},
      {"type past it", "0 type \"" + std::string(n / 5 + 1, 'a') + "\"\n", type_err},
      {"char at the budget", "0 char \"" + std::string(n - 1, 'a') + "\"\n1 close\n", ""},
      {"one event past it", "0 char \"" + std::string(n - 1, 'a') + "\"\n1 close\n2 close\n",
       "s:3: the script makes more than " + std::to_string(kBudgetEvents) + " input events"},
      {"two-byte characters at the budget", "0 close\n1 char \"" + [&] {
         // The fill constructor of std::string repeats a single char, so the two-byte character is
         // appended in a loop. These n - 1 characters take 2(n - 1) bytes yet fit the budget with
         // the close before them, which shows that characters are counted and not bytes.
         std::string t;
         for (size_t k = 0; k < n - 1; ++k) t += "\xc3\xa9";
         return t;
       }() + "\"\n", ""},
      {"two-byte characters past it", "0 close\n1 char \"" + [&] {
         std::string t;
         for (size_t k = 0; k < n; ++k) t += "\xc3\xa9";
         return t;
       }() + "\"\n", budget_err},
  };
  for (const Case& c : cases) {
    InputScript s;
    std::string err;
    EXPECT_EQ(parse_input_script(c.text, "s", s, err), c.error.empty()) << c.name;
    EXPECT_EQ(err, c.error) << c.name;
  }
}

TEST(InputScript, WordsQuoteAndSplitBackTheSame) {
  for (std::string w : {"plain", "two words", "q\"uote", "back\\slash", "tab\tnew\nline", "#hash", "", "\x1b\x7f"}) {
    std::vector<std::string> words;
    std::string err;
    // The added word shows where the quoted one ends. Without quotes an empty word would vanish,
    // "two words" would split and "#hash" would begin a comment.
    ASSERT_TRUE(split_script_words(quote_script_word(w) + " end", words, err)) << w;
    ASSERT_EQ(words.size(), 2u) << w;
    EXPECT_EQ(words[0], w);
  }
}

// Another subsystem adds an event of its own.
int g_delivered = 0;
TEST(InputScript, OtherSubsystemsRegisterEvents) {
  ScriptEventKind k;
  k.name = "beep";
  // An empty string from parse accepts the event. Any other text becomes the error, and the parser
  // puts the script name and line in front of it.
  k.parse = [](ScriptEvent& ev) { return ev.words.size() == 1 ? std::string() : std::string("expected beep N"); };
  k.deliver = [](HeadlessBackend&, const ScriptEvent& ev, void* ctx) { *static_cast<int*>(ctx) += std::stoi(ev.words[0]); };
  // The counter reaches deliver as an untyped pointer. It is a global, so it outlives the test, as
  // the registration may.
  k.context = &g_delivered;
  register_script_event(k);
  InputScript s;
  std::string err;
  ASSERT_TRUE(parse_input_script("0 beep 4\n1 beep 3\n", "s", s, err)) << err;
  EXPECT_FALSE(parse_input_script("0 beep\n", "s", s, err));
  EXPECT_EQ(err, "s:1: expected beep N");

  test::HeadlessDisplay hd;
  // Parsed again because the failed parse above used the same s. The total of 4 after tick 0 also
  // shows that a parse replaces earlier events; appended ones would count twice.
  ASSERT_TRUE(parse_input_script("0 beep 4\n1 beep 3\n", "s", s, err));
  hd.backend().input.script = s.events;
  pump(hd.d, false);
  EXPECT_EQ(g_delivered, 4);  // tick 0 at the first pump
  pump(hd.d, true);
  EXPECT_EQ(g_delivered, 7);  // tick 1 once it is counted
}

TEST(Joystick, AxesScaleByTheDeviceRange) {
  EXPECT_DOUBLE_EQ(joystick_axis_value({0, 65535, 65535}, false), 1.0);
  EXPECT_DOUBLE_EQ(joystick_axis_value({0, 65535, 0}, false), -1.0);
  EXPECT_DOUBLE_EQ(joystick_axis_value({0, 65535, 0}, true), 1.0);  // y: up is positive
  EXPECT_DOUBLE_EQ(joystick_axis_value({0, 65535, 99999}, false), 1.0);  // clamped
  // The centre at (min + max) / 2 reads round(-1 / r x 1000) x 0.001.
  EXPECT_NEAR(joystick_axis_value({0, 100, 50}, false), -0.01, 1e-12);
  // r is the number of positions, max - min + 1. For 0 to 100 it is 101, and -1000 / 101 rounds to
  // -10, giving -0.01; for 0 to 2 it is 3, giving -0.333.
  EXPECT_NEAR(joystick_axis_value({0, 2, 1}, false), -0.333, 1e-12);
  EXPECT_DOUBLE_EQ(joystick_axis_value({0, 1, 1}, false), 0.0);  // range 2: no axis
}

// The constructor stores the addresses of both members, in the state and in the hooks, so a
// fixture must stay where it was built and not be copied.
struct InputFixture {
  test::HeadlessDisplay hd;
  InputState in;
  InputFixture() {
    in.display = &hd.d;
    hd.d.frame.pump_hooks.ctx = &in;
    hd.d.frame.pump_hooks.input_filter = [](void* c, const PlatformEvent& e) {
      return input_filter(*static_cast<InputState*>(c), e);
    };
    hd.d.frame.pump_hooks.after_pump = [](void* c) { mouse_after_pump(*static_cast<InputState*>(c)); };
    pump(hd.d, false);  // the window is placed
  }
  HeadlessInput& hin() { return hd.backend().input; }
  // Coordinates are window pixels with y counted from the top, while board positions count from
  // the bottom.
  void move(int x, int y) {
    hin().pointer_x = x;
    hin().pointer_y = y;
    pump(hd.d, false);
  }
};

Picture solid(uint8_t c) {
  Picture p = new_picture();
  uint8_t* px = picture_for_writing(p);
  for (int i = 0; i < 1024; ++i) px[i] = c;
  return p;
}

TEST(PointerAreas, ACoveredAreaGoesAPartlyCoveredOneStaysBelow) {
  InputFixture f;
  const Picture a = solid(212), b = solid(223), c = solid(100);
  // Areas are given as x, y, width and height in squares of 32 pixels: a spans pixels 0 to 64 each
  // way and b 32 to 96, so (16, 16) is only in a and (48, 48) is in both.
  mouse_pointer(f.in, a, 0, 0, 2, 2);
  mouse_pointer(f.in, b, 1, 1, 2, 2);  // covers a partly
  ASSERT_EQ(f.in.areas.size(), 2u);
  f.move(16, 320 - 16);  // board pixel (16, 16): only in a
  EXPECT_EQ(f.hin().pointer_shape, f.in.areas[0].shape);
  f.move(48, 320 - 48);  // in both: the later one decides
  EXPECT_EQ(f.hin().pointer_shape, f.in.areas[1].shape);
  // No pump comes between this call and the check, so the call itself must change the visible
  // pointer. The shapes of the two replaced areas are freed.
  mouse_pointer(f.in, c, 0, 0, 4, 4);  // covers both: they go, and it shows at once
  ASSERT_EQ(f.in.areas.size(), 1u);
  EXPECT_EQ(f.hin().pointer_shape, f.in.areas[0].shape);
  EXPECT_EQ(f.hin().pointers_freed, 2);
  mouse_pointer(f.in, Picture(), 0, 0, 0, 3);  // no width: nothing happens
  EXPECT_EQ(f.in.areas.size(), 1u);
  mouse_pointer(f.in, Picture(), 0, 0, 8, 8);  // the empty picture: the arrow
  EXPECT_EQ(f.hin().pointer_shape, 0u);
  // At 32 pixels a square, x = 479 is almost 15 squares across and y = 0 is the top of the board,
  // both beyond the 8 x 8 area.
  f.move(479, 0);  // outside every area
  EXPECT_EQ(f.hin().pointer_shape, 0u);
}

TEST(CharacterBuffer, KeepsTheNewest19InTheProgramsCodePage) {
  InputFixture f;
  // 25 letters go in, a to y. The oldest six, a to f, are dropped, and the rest come out oldest
  // first until char_take returns -1.
  for (int i = 0; i < 25; ++i) input_filter(f.in, input_event(InputKind::character, 'a' + i));
  std::string got;
  for (int32_t c = char_take(f.in); c >= 0; c = char_take(f.in)) got += char(c);
  EXPECT_EQ(got, "ghijklmnopqrstuvwxy");
  input_filter(f.in, input_event(InputKind::character, 0xE9));   // e acute: byte 0xE9 in 1252
  // A character without a byte in the code page still takes its place in the queue, as a question
  // mark.
  input_filter(f.in, input_event(InputKind::character, 0x4E2D));  // not in 1252
  EXPECT_EQ(char_take(f.in), 0xE9);
  EXPECT_EQ(char_take(f.in), '?');
  EXPECT_EQ(char_take(f.in), -1);
}

TEST(MousePosition, FollowsTheZoomOfAResizedWindow) {
  InputFixture f;
  headless_user_resize(f.hd.d.platform, 960, 640);  // zoom 2
  // 96 / 2 is 48 board pixels, or 1.5 squares. This y lies 64 window pixels above the bottom row,
  // so 32 board pixels, or 1 square.
  f.move(96, 640 - 64 - 1);
  EXPECT_DOUBLE_EQ(f.in.board_x, 1.5);
  EXPECT_DOUBLE_EQ(f.in.board_y, 1.0);
}

}  // namespace
}  // namespace velmo

// Controls and dialogs without a desktop: an in-memory model of the widgets with the
// behaviour the desktop's own controls have (automatic check boxes and radio groups, list
// selections, edit texts), driven by what a test or the input script makes a user do.
// Dialogs take queued answers.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/widgets.hpp"

namespace velmo {

struct HeadlessBackend;

struct HeadlessWidget {
  bool live = false;
  WidgetSpec desc;
  bool shown = false, enabled = true, read_only = false;
  uint64_t shown_at = 0;  // windows: when they were last shown (the model's count of shows)
  std::string text;
  std::vector<std::string> lines;
  int selection = -1;
  int sel_start = 0, sel_end = 0;
  int32_t check = kUnchecked;
  bool frame = false, caption = false, topmost = false;
  WidgetFont font;
  uint32_t text_rgb = 0, background_rgb = 0;
  int image_w = 0, image_h = 0;
};

struct DialogAnswer {
  enum Kind : uint8_t { button_number, text_answer, cancelled, file_path } kind = button_number;
  int number = 0;
  std::string text;
};

struct HeadlessWidgets {
  std::vector<HeadlessWidget> widgets;  // handle = index + 1
  std::deque<DialogAnswer> answers;
  std::vector<MessageBoxSpec> message_boxes;  // every dialog shown, for tests
  std::vector<InputDialogSpec> input_dialogs;
  std::vector<FileDialogSpec> file_dialogs;
  uint64_t shows = 0;                         // windows shown so far
  std::deque<PlatformEvent>* queue = nullptr;  // where notifications go
  const HeadlessBackend* backend = nullptr;    // the pointer's position
};

// The widgets of a headless platform: made on first use, freed with the platform.
Widgets headless_widgets(Platform& p);
HeadlessWidgets* headless_widget_model(Platform& p);

// What a user does. False when there is no live, shown and enabled control of that item
// number of a kind that takes the action, or when a modal window keeps it from the user;
// nothing happens then. As on the desktop, an extra window is modal while it is shown:
// the one shown last takes the user's input, and the windows below it take none.
bool headless_click(HeadlessWidgets& m, int32_t item);
bool headless_enter(HeadlessWidgets& m, int32_t item, const std::string& utf8);
bool headless_choose(HeadlessWidgets& m, int32_t item, int line);
bool headless_check(HeadlessWidgets& m, int32_t item, int32_t state);
void headless_close_window(HeadlessWidgets& m, int32_t item);
HeadlessWidget* headless_widget_of_item(HeadlessWidgets& m, int32_t item);

// The input script's events of controls and dialogs (click, enter, choose, check, answer);
// registered before a script is read.
void register_widget_script_events();

}  // namespace velmo

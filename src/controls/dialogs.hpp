// The modal dialogs: the message box, the text input dialog and the file dialogs. The rules
// that turn a program's operands into what the desktop shows live here, apart from the
// desktop, so that they are the same headless and in a window.
#pragma once
#include <string>

#include "platform/widgets.hpp"
#include "values/text.hpp"

namespace velmo {

struct Engine;

// Operands of `dialog_box`, as the program gave them.
struct MessageBoxRequest {
  Text caption, text;
  double icon = 0, buttons = 0, default_button = 1;
};
// Caption cut at its first CR, button set and icon numbers checked, the default button
// limited to the set.
MessageBoxSpec message_box_spec(const MessageBoxRequest& r);
// The result numbers of a button set, in the order the buttons are shown.
int message_box_button_count(int buttons);
int message_box_result(int buttons, int position);  // position 1-based

struct FileDialogRequest {
  bool save = false;
  Text title, descriptions, patterns, name;
};
// Folder, name and default extension from the name operand; the filters from the lines of
// the descriptions and patterns; the filter chosen first. `all_files` is the language's
// text. The folder stays a Windows path here (the caller maps it).
struct FileDialogPlan {
  FileDialogSpec desc;
  std::string windows_folder;
};
FileDialogPlan file_dialog_plan(const FileDialogRequest& r, const std::string& all_files);

int run_message_box(Engine& e, const MessageBoxRequest& r);
Text run_input_dialog(Engine& e, const Text& caption, const Text& line1, const Text& line2, const Text& line3,
                      const Text& initial);
Text run_file_dialog(Engine& e, const FileDialogRequest& r);

}  // namespace velmo

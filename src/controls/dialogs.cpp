/*
 * Turns a program's dialog requests into UTF-8 specs, shows them through the widget backend and
 * converts the answers back. Each run_ function prepares its spec first, then leaves full screen,
 * then calls Widgets::ops. Without a backend, a message box answers with its default button and
 * the other dialogs with the empty text.
 */
#include "controls/dialogs.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "controls/window_table.hpp"
#include "expr/conversions.hpp"
#include "files/path_map.hpp"
#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"
#include "runtime/language.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

int small_int(double v) {
  return to_integer(v);
}

std::string line_of(const Text& t, int k) { return std::string(t.line(k).view()); }

// Drops all spaces, then the semicolons at both ends: "; *.txt; *.doc;" becomes "*.txt;*.doc".
std::string strip_pattern(const std::string& p) {
  std::string out;
  for (char c : p)
    if (c != ' ') out += c;
  size_t a = out.find_first_not_of(';');
  // Nothing but semicolons, or nothing at all; substr would throw on npos.
  if (a == std::string::npos) return "";
  size_t b = out.find_last_not_of(';');
  return out.substr(a, b - a + 1);
}

std::string trimmed(const Text& t) {
  Text c = t;
  c.trim_left();
  c.trim_right();
  return std::string(c.view());
}

void leave_fullscreen_and_redraw(Engine& e) {
  if (!e.display) return;
  if (fullscreen_value(*e.display)) fullscreen_command(*e.display, false);
  display_update(*e.display);
}

// The handle of the current item, or 0 for no owner. item_live has to come first, as it guards the
// index.
WidgetHandle owner_handle(Engine& e) {
  ControlsState& c = e.controls;
  return item_live(c, c.current) ? c.items[size_t(c.current)].handle : 0;
}

const LanguageMessages& messages(Engine& e) { return *kLanguageTable[e.rt.language.current_index].messages; }

std::string current_windows_folder(Engine& e) {
  if (!e.files.current.empty()) return e.files.current;  // the program's current folder
  char buf[PATH_MAX];
  // getcwd fails, for example, when the folder was deleted or its path exceeds the buffer.
  if (!::getcwd(buf, sizeof buf)) return "Z:\\";
  return windows_path(e.rt.drives, buf);
}

}  // namespace

int message_box_button_count(int buttons) {
  if (buttons < 0 || buttons > 5) buttons = 0;
  // A set has up to three buttons; a shorter one ends at the first 0.
  int n = 0;
  while (n < 3 && kMessageBoxButtons[buttons][n] != 0) ++n;
  return n;
}

int message_box_result(int buttons, int position) {
  if (buttons < 0 || buttons > 5) buttons = 0;
  int n = message_box_button_count(buttons);
  // Positions count from 1 and are clamped: 5 in a set of two gives the second button. Each set
  // needs at least one button, as clamp requires 1 <= n.
  return kMessageBoxButtons[buttons][std::clamp(position, 1, n) - 1];
}

MessageBoxSpec message_box_spec(const MessageBoxRequest& r) {
  MessageBoxSpec s;
  // Only the caption's first line is kept.
  int32_t cr = r.caption.find_byte('\r');
  s.caption = to_utf8(cr >= 0 ? r.caption.left(cr) : r.caption);
  s.text = to_utf8(r.text);
  int b = small_int(r.buttons);
  s.buttons = b >= 0 && b <= 5 ? b : 0;
  int i = small_int(r.icon);
  s.icon = i >= 1 && i <= 4 ? i : 0;
  // Uses the corrected s.buttons, so it must come after it. With two buttons, 0 becomes 1 and 7
  // becomes 2.
  s.default_button = std::clamp(small_int(r.default_button), 1, message_box_button_count(s.buttons));
  return s;
}

FileDialogPlan file_dialog_plan(const FileDialogRequest& r, const std::string& all_files) {
  FileDialogPlan plan;
  FileDialogSpec& s = plan.desc;
  s.save = r.save;
  s.title = to_utf8(r.title);
  const std::string name = trimmed(r.name);
  // "C:\docs\a.txt" splits into "C:\docs\" and "a.txt". Without a backslash the colon divides, so
  // "C:a.txt" gives "C:" and "a.txt".
  size_t cut = name.rfind('\\');
  if (cut != std::string::npos) {
    plan.windows_folder = name.substr(0, cut + 1);
    s.name = name.substr(cut + 1);
  } else if ((cut = name.find(':')) != std::string::npos) {
    plan.windows_folder = name.substr(0, cut + 1);
    s.name = name.substr(cut + 1);
  } else {
    s.name = name;
  }
  size_t dot = s.name.rfind('.');
  // "a.txt" gives "txt"; a name with a wildcard, such as "*.txt", gives no extension.
  if (dot != std::string::npos && s.name.find('*') == std::string::npos) s.default_extension = s.name.substr(dot + 1);
  s.name = bytes_to_utf8(s.name);
  // The longer list decides, and there is at least one filter. Missing or empty entries are filled
  // in: two descriptions with one pattern give the second filter "*.*".
  const int n = std::max({r.descriptions.line_count(), r.patterns.line_count(), 1});
  for (int k = 0; k < n; ++k) {
    FileFilter f;
    std::string d = k < r.descriptions.line_count() ? line_of(r.descriptions, k) : "";
    std::string p = k < r.patterns.line_count() ? strip_pattern(line_of(r.patterns, k)) : "";
    f.description = d.empty() ? all_files + " (*.*)" : bytes_to_utf8(d);
    f.pattern = p.empty() ? "*.*" : bytes_to_utf8(p);
    s.filters.push_back(f);
  }
  s.selected_filter = 0;
  for (int k = 0; k < n; ++k) {
    const std::string& p = s.filters[size_t(k)].pattern;
    // With an extension, the first pattern containing it wins: "doc" picks index 1 of "*.txt",
    // "*.doc". Without one, the first pattern free of '*' does. If none fits, filter 0 stays
    // selected.
    bool pick = s.default_extension.empty() ? p.find('*') == std::string::npos
                                            : p.find(s.default_extension) != std::string::npos;
    if (pick) {
      s.selected_filter = k;
      break;
    }
  }
  s.default_extension = bytes_to_utf8(s.default_extension);
  return plan;
}

int run_message_box(Engine& e, const MessageBoxRequest& r) {
  MessageBoxSpec s = message_box_spec(r);
  leave_fullscreen_and_redraw(e);
  Widgets& w = e.controls.widgets;
  if (!w.ops) return message_box_result(s.buttons, s.default_button);
  return w.ops->message_box(w.self, owner_handle(e), s);
}

Text run_input_dialog(Engine& e, const Text& caption, const Text& line1, const Text& line2, const Text& line3,
                      const Text& initial) {
  Widgets& w = e.controls.widgets;
  if (!w.ops) return Text();
  InputDialogSpec s{to_utf8(caption), to_utf8(line1), to_utf8(line2), to_utf8(line3), to_utf8(initial),
                    bytes_to_utf8(messages(e).cancel)};
  leave_fullscreen_and_redraw(e);
  std::string out;
  if (!w.ops->input_dialog(w.self, owner_handle(e), s, out)) return Text();
  return text_from_utf8(out);
}

Text run_file_dialog(Engine& e, const FileDialogRequest& r) {
  Widgets& w = e.controls.widgets;
  if (!w.ops) return Text();
  FileDialogPlan plan = file_dialog_plan(r, bytes_to_utf8(messages(e).all_files));
  const std::string current = current_windows_folder(e);
  // A folder in the requested name goes before the current one, which also serves as the base for
  // resolving it.
  plan.desc.folder = posix_path(e.rt.drives, plan.windows_folder.empty() ? current : plan.windows_folder, current);
  leave_fullscreen_and_redraw(e);
  std::string path;
  // A dialog that was cancelled and one that returned no path look the same to the program.
  if (!w.ops->file_dialog(w.self, owner_handle(e), plan.desc, path) || path.empty()) return Text();
  // The desktop answers with a host path; the program sees it in Windows form.
  if (path[0] == '/') path = windows_path(e.rt.drives, path);
  return text_from_utf8(path);
}

}  // namespace velmo

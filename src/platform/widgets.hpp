// Extra windows, controls and the modal dialogs, as the controls subsystem needs them from
// the desktop. Positions and sizes are in logical pixels of the parent's client area
// (of the screen for windows), y counted down from the top. Texts are UTF-8.
//
// A widget is created hidden. What the user does to it comes back as PlatformEvent
// {EventKind::control, item, code} through the event queue; the codes are those below.
// Changes the engine makes itself raise no notifications.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

using WidgetHandle = uintptr_t;  // 0: none

// Notification codes of control events.
inline constexpr int32_t kNotifyClicked = 0;
inline constexpr int32_t kNotifySelection = 1;     // a list or combo selection, a label double click
inline constexpr int32_t kNotifyComboEdit = 5;     // a combo's edit text, a button double click
inline constexpr int32_t kNotifyFocus = 0x100;     // the control got the keyboard focus
inline constexpr int32_t kNotifyEditChange = 0x300;
inline constexpr int32_t kNotifyClose = -1;        // a window's close box (item = the window)

// The message box's button sets (0 … 5) as the result numbers of their buttons, left to
// right (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 0 ends a set).
inline constexpr int kMessageBoxButtons[6][3] = {
    {1, 0, 0},  // OK
    {1, 2, 0},  // OK, Cancel
    {3, 4, 5},  // Abort, Retry, Ignore
    {6, 7, 2},  // Yes, No, Cancel
    {6, 7, 0},  // Yes, No
    {4, 2, 0},  // Retry, Cancel
};

// Check states of buttons.
inline constexpr int32_t kUnchecked = 0, kChecked = 1, kIndeterminate = 2;

struct WidgetFont {
  std::string family;  // a fontconfig family ("Liberation Sans", the user font...)
  int height_px = 16;
  double width_factor = 1;
  double angle = 0;  // radians, counter-clockwise
  bool bold = false, italic = false, underline = false, strikeout = false;
};

struct WidgetSpec {
  int32_t item = 0;    // the item number, the control's id
  int32_t kind = 0;    // the kinds of the window table
  WidgetHandle parent = 0;  // 0: the main window
  int x = 0, y = 0, w = 0, h = 0;
  bool group_start = false;  // a radio button that starts a group
  int align = 0;             // labels: 0 left, 1 centred, 2 right
};

struct MessageBoxSpec {
  std::string caption, text;
  int buttons = 0;  // 0 OK; 1 OK Cancel; 2 Abort Retry Ignore; 3 Yes No Cancel; 4 Yes No; 5 Retry Cancel
  int icon = 0;     // 0 none; 1 stop; 2 question; 3 exclamation; 4 information
  int default_button = 1;  // 1-based, within the set
};

struct InputDialogSpec {
  std::string caption, line1, line2, line3, initial, cancel_label;
};

struct FileFilter {
  std::string description, pattern;  // pattern: "*.txt;*.doc"
};
struct FileDialogSpec {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters;
  int selected_filter = 0;
  std::string folder;        // host path; empty: the current folder
  std::string name;          // initial file name
  std::string default_extension;  // without the dot
};

struct WidgetOps {
  WidgetHandle (*create)(void* self, const WidgetSpec& desc);
  void (*destroy)(void* self, WidgetHandle w);
  void (*place)(void* self, WidgetHandle w, int x, int y, int width, int height);
  void (*show)(void* self, WidgetHandle w, bool shown);
  void (*enable)(void* self, WidgetHandle w, bool enabled);
  void (*set_read_only)(void* self, WidgetHandle w, bool read_only);
  // The window's caption, the button's or label's text, the edit's contents.
  void (*set_text)(void* self, WidgetHandle w, const std::string& text);
  std::string (*get_text)(void* self, WidgetHandle w);
  // Rich text of a rich-text field (RTF in and out).
  void (*set_rich_text)(void* self, WidgetHandle w, const std::string& rtf);
  std::string (*get_rich_text)(void* self, WidgetHandle w);
  // Caret and selection of edits, in characters.
  void (*get_selection)(void* self, WidgetHandle w, int& start, int& end);
  void (*set_selection)(void* self, WidgetHandle w, int start, int end);
  int32_t (*get_check)(void* self, WidgetHandle w);
  void (*set_check)(void* self, WidgetHandle w, int32_t state);
  // Lines of list and combo boxes; a selection of -1 is none.
  void (*list_add)(void* self, WidgetHandle w, const std::string& line);
  void (*list_clear)(void* self, WidgetHandle w);
  int (*list_count)(void* self, WidgetHandle w);
  std::string (*list_line)(void* self, WidgetHandle w, int index);
  int (*list_selection)(void* self, WidgetHandle w);
  void (*list_select)(void* self, WidgetHandle w, int index);
  void (*set_font)(void* self, WidgetHandle w, const WidgetFont& font);
  void (*set_colours)(void* self, WidgetHandle w, uint32_t text_rgb, uint32_t background_rgb);
  // Decoration: a frame and a title bar (windows), a border (controls); topmost windows.
  void (*set_frame)(void* self, WidgetHandle w, bool frame, bool caption);
  void (*set_topmost)(void* self, WidgetHandle w, bool on);
  // An image as 0xRRGGBB pixels with an alpha mask (0 transparent), rows top-down:
  // window icons, icon buttons and icon controls; picture controls stretch it.
  void (*set_image)(void* self, WidgetHandle w, const uint32_t* argb, int width, int height);
  void (*focus)(void* self, WidgetHandle w);
  // Modal dialogs over `owner` (0: the main window). They run the desktop's loop until
  // answered; the answer is their result.
  int (*message_box)(void* self, WidgetHandle owner, const MessageBoxSpec& desc);  // 1 OK ... 7 No
  bool (*input_dialog)(void* self, WidgetHandle owner, const InputDialogSpec& desc, std::string& text);
  bool (*file_dialog)(void* self, WidgetHandle owner, const FileDialogSpec& desc, std::string& path);
  // Whether the pointer is over the widget now.
  bool (*pointer_over)(void* self, WidgetHandle w);
};

struct Widgets {
  void* self = nullptr;
  const WidgetOps* ops = nullptr;
  bool native_navigation = false;  // the desktop moves the focus with Tab, Enter and arrows
  bool available() const { return ops != nullptr; }
};

}  // namespace velmo

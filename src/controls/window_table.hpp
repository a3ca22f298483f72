// The window table: the main window (item 0), the extra windows and the controls a
// program makes, addressed by item number. Programs select an item, then set and read its
// properties; the user's actions reach them as event flags.
//
// Rectangles are in pixels relative to the parent's client area (the screen for windows),
// y counted down from the top; programs see them in board units with y measured up from
// the bottom edge. Texts are in the program's code page.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/image_types.hpp"
#include "platform/widgets.hpp"
#include "values/text.hpp"

namespace velmo {

struct Engine;

// Item kinds, as `window_kind` numbers them.
enum WindowKind : int32_t {
  kKindWindow = 0, kKindWindowNoClose = 1, kKindButton = 2, kKindDefaultButton = 3, kKindIconButton = 4,
  kKindCheckBox = 5, kKindCheckBox3 = 6, kKindRadio = 7, kKindRadioGroup = 8, kKindEdit = 9,
  kKindMemo = 10, kKindGroupBox = 11, kKindListBox = 12, kKindComboSimple = 13, kKindComboList = 14,
  kKindComboEdit = 15, kKindLabel = 16, kKindIcon = 17, kKindPicture = 18, kKindRichEdit = 19,
};

struct WindowItem {
  bool in_use = false;
  WidgetHandle handle = 0;  // 0 for the main window and items the desktop could not make
  int32_t parent = -1;      // the window it belongs to (windows: the owner)
  int32_t kind = 0;
  int32_t next = -1, previous = -1;  // ring of a window and its controls
  int32_t align = 0;                 // labels: 0 left, 1 centred, 2 right
  Text text;
  bool text_valid = false;
  Picture icon;
  Background picture;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t client_w = 0, client_h = 0;
  bool caption = false, frame = false, topmost = false, tab_stop = false;
  bool visible = false, disabled = false, event = false;
  bool checked = false, indeterminate = false;
  bool bold = false, italic = false, underline = false, strikeout = false, serif = false, fixed = false;
  int32_t font_height = 0;  // pixels; 0 means 16
  double font_width = 1;    // width factor
  double font_angle = 0;    // radians
  uint32_t text_colour = 0, background_colour = 0;  // 0xBBGGRR, as programs write colours
  int32_t font = -1;        // font cache slot
};

struct ControlsState {
  std::vector<WindowItem> items;   // items[0] is the main window
  std::vector<int32_t> free_list;  // the most recently freed last
  int32_t selected = -1;
  int32_t current = 0;   // the window new items go to
  int32_t focus = 0;
  int32_t esc = -1;
  bool controls_mode = false;  // the main window holds controls: the board is not shown
  bool own_change = false;     // the program changes a control: no events
  Widgets widgets;             // the desktop's widgets; unavailable without a window
};

// Colours of the desktop's defaults (0xBBGGRR).
inline constexpr uint32_t kButtonTextColour = 0x000000;
inline constexpr uint32_t kButtonFaceColour = 0xF0F0F0;
inline constexpr uint32_t kWindowTextColour = 0x000000;
inline constexpr uint32_t kWindowColour = 0xFFFFFF;

// Item 0 and the state of a fresh run.
void controls_init(Engine& e);
void controls_cleanup(Engine& e);

bool item_live(const ControlsState& c, int32_t n);
WindowItem* selected_item(ControlsState& c);
bool is_window_kind(int32_t kind);

// Creating (returns the new item number, also selected) and destroying.
int32_t create_window(Engine& e, int32_t kind);
int32_t create_control(Engine& e, int32_t kind, int32_t align = 0);
void delete_item(Engine& e, int32_t n);

void select_item(Engine& e, int32_t n);
void focus_item(Engine& e, int32_t n);
void set_esc_item(Engine& e, int32_t n);

// Properties of the selected item (nothing on an invalid selection).
enum class Edge : uint8_t { x, y, w, h, client_w, client_h };
void set_edge(Engine& e, Edge edge, double board_units);
double get_edge(Engine& e, Edge edge);

enum class Flag : uint8_t {
  visible, disabled, checked, indeterminate, frame, caption, topmost,
  bold, italic, underline, strikeout, serif, fixed,
};
// With a value: set it (nothing when it already has it); without: toggle.
void set_flag(Engine& e, Flag f, std::optional<bool> value);
bool get_flag(Engine& e, Flag f);

void set_item_text(Engine& e, const Text& t);
Text get_item_text(Engine& e);
bool take_event(Engine& e);

void set_font_height(Engine& e, double board_units);
double get_font_height(Engine& e);
void set_font_width(Engine& e, double factor);
double get_font_width(Engine& e);
void set_font_angle(Engine& e, double radians);
double get_font_angle(Engine& e);

void set_text_colour(Engine& e, double rgb);
double get_text_colour(Engine& e);
void set_background_colour(Engine& e, double rgb);
double get_background_colour(Engine& e);

void set_item_icon(Engine& e, const Picture& p);
Picture get_item_icon(Engine& e);
void set_item_picture(Engine& e, const Background& b);
Background get_item_picture(Engine& e);

void list_add_line(Engine& e, const Text& line);
void list_clear_lines(Engine& e);

// The pointer is over the selected item now.
bool pointer_over_item(Engine& e);

// A notification from the desktop: the control's event flags, its cached text, the focus.
void control_notified(Engine& e, int32_t item, int32_t code);

// Keyboard navigation of the program's windows: Tab, Enter, Esc and arrows. True when
// the key was used. `vk` is the virtual-key code.
bool navigation_key(Engine& e, int32_t vk, bool shift);
// A key press the input filter let through: navigation while controls are on or an extra
// window is current. A desktop that moves the focus itself keeps Tab, Enter and the
// arrows; Esc is always the engine's.
bool controls_key(Engine& e, int32_t vk, bool shift);

}  // namespace velmo

namespace velmo {
struct DisplayState;
// Joins the window table to the main window: the desktop's widgets (or the headless
// model) and the pump's control notifications.
void controls_attach(Engine& e, DisplayState& d);
// Before the run's input script is read: the script's events of controls and dialogs.
void controls_prepare();
}  // namespace velmo

/*
 * Keeps a table of windows and controls and carries program commands to the desktop widgets behind
 * them. Item 0 is the main window; the controls of a window hang in a ring of next and previous
 * links that starts and ends at the window. Property commands act on the selected item: they
 * change its record first, then pass the change on if there is a widget layer and the item has a
 * handle. News from the desktop comes back through control_notified, which raises event flags,
 * moves the recorded focus and marks cached text stale. controls_attach has to run first, since it
 * sets up item 0, the widget layer and the event hook.
 */
#include "controls/window_table.hpp"

#include <algorithm>
#include <cmath>

#include "expr/conversions.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/screen_output.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"
#include "platform/platform.hpp"

namespace velmo {
namespace {

// Starting values that create_control copies into a new record. The kind number is the index into
// kKinds and is not range-checked there, so the rows must stay in kind order.
struct KindInfo {
  // Outer size in pixels, including the border of a framed kind.
  int w, h;
  bool tab_stop;     // group and tab-stop styles
  // Also shrinks the client area, by kEdge on both sides.
  bool client_edge;  // created with a sunken edge: the frame flag starts true
  // Picks the window text and background colours over the button ones.
  bool window_colours;
};

// Default sizes and styles by kind.
const KindInfo kKinds[20] = {
    {0, 0, false, false, false},     // 0 window
    {0, 0, false, false, false},     // 1 window without close box
    {80, 24, true, false, false},    // 2 push button
    {80, 24, true, false, false},    // 3 default push button
    {40, 40, true, false, false},    // 4 icon button
    {128, 16, true, false, false},   // 5 check box
    {128, 16, true, false, false},   // 6 three-state check box
    {128, 16, false, false, false},  // 7 radio button, continuing the group
    {128, 16, true, false, false},   // 8 radio button starting a group
    {128, 21, true, true, true},     // 9 edit
    {160, 73, true, true, true},     // 10 multi-line edit
    {192, 96, false, false, false},  // 11 group box
    {128, 192, true, true, true},    // 12 list box
    {128, 192, true, false, true},   // 13 combo box, list always shown
    {128, 192, true, false, true},   // 14 drop-down list
    {128, 192, true, false, true},   // 15 drop-down with edit
    {128, 16, false, false, false},  // 16 label
    {32, 32, false, false, false},   // 17 icon
    {32, 32, false, false, false},   // 18 picture
    {160, 73, true, true, true},     // 19 rich-text field
};

// Border of a framed control, each side, in pixels.
constexpr int kEdge = 2;

ControlsState& cs(Engine& e) { return e.controls; }
// May be null, and an item's handle may be 0; callers test both before they use the widget layer,
// and the record alone then holds the state.
const WidgetOps* ops(Engine& e) { return e.controls.widgets.ops; }
void* wself(Engine& e) { return e.controls.widgets.self; }

bool is_edit(int32_t k) { return k == kKindEdit || k == kKindMemo || k == kKindRichEdit; }
// The range tests here and below depend on the order of the kind numbers, so a new kind cannot be
// put in between without checking them.
bool is_list(int32_t k) { return k >= kKindListBox && k <= kKindComboEdit; }
bool is_radio(int32_t k) { return k == kKindRadio || k == kKindRadioGroup; }
bool is_push(int32_t k) { return k >= kKindButton && k <= kKindIconButton; }
bool is_button_family(int32_t k) { return k >= kKindButton && k <= kKindRadioGroup; }
// Starts at the icon button: the two plain push buttons belong to the button family but hold no
// check state.
bool has_check_state(int32_t k) { return k >= kKindIconButton && k <= kKindRadioGroup; }

void leave_fullscreen(Engine& e) {
  if (e.display && fullscreen_value(*e.display)) fullscreen_command(*e.display, false);
}

// The getters go back the other way by dividing pixels by 32.
int32_t px(double board_units) { return to_pixels(board_units); }

// The main window's client area, in pixels.
void main_client(Engine& e, int& w, int& h) {
  // Without a display a fixed size stands in, so that placing controls still has something to work
  // from.
  w = 480, h = 320;
  if (!e.display) return;
  // Controls are placed in logical pixels; the window reports device pixels.
  WindowInfo info = e.display->platform.window.info();
  // At least 1, so the division below cannot be by zero. A client area 1280 device pixels wide at
  // scale 2 counts as 640.
  const int k = std::max(1, info.device_scale);
  // A window that reports no size yet falls back to the size of the board.
  if (info.client_w > 0 && info.client_h > 0) w = info.client_w / k, h = info.client_h / k;
  else w = e.display->frame.board_w, h = e.display->frame.board_h;
}

// Item 0 holds only a snapshot of the real window, so this must run before its size is used to
// place or measure anything. Outer and client size are taken as equal.
void refresh_main(Engine& e) {
  WindowItem& m = e.controls.items[0];
  main_client(e, m.client_w, m.client_h);
  m.width = m.client_w, m.height = m.client_h;
}

// Gives the area an item is positioned in: the screen for windows, the client area of the owning
// window for controls.
void parent_client(Engine& e, const WindowItem& it, int& w, int& h) {
  if (is_window_kind(it.kind) || it.parent < 0) {
    w = e.rt.screen.full_w, h = e.rt.screen.full_h;
    return;
  }
  if (it.parent == 0) refresh_main(e);
  const WindowItem& p = e.controls.items[size_t(it.parent)];
  w = p.client_w, h = p.client_h;
}

// Run after items are created or deleted, as both can change the current window and controls_mode.
void sync_frame_flags(Engine& e) {
  if (!e.display) return;
  FrameState& f = e.display->frame;
  f.main_window_current = e.controls.current == 0;
  // A repaint is needed just when the board appears or disappears; adding a second control ends
  // here.
  if (f.board_hidden == e.controls.controls_mode) return;
  // The board gives way to the controls, or comes back when the last one goes.
  f.board_hidden = e.controls.controls_mode;
  repaint(*e.display);
}

void place(Engine& e, WindowItem& it) {
  if (ops(e) && it.handle) ops(e)->place(wself(e), it.handle, it.left, it.top, it.width, it.height);
}

// Fonts come from the cache text output shares; a control whose font changes gives up one
// use of the one it had.
void apply_font(Engine& e, WindowItem& it) {
  // These two kinds show an image, so they take no font from the cache.
  if (it.kind == kKindIcon || it.kind == kKindPicture) return;
  FontRequest r;
  r.bold = it.bold, r.italic = it.italic, r.underline = it.underline, r.strikeout = it.strikeout;
  r.serif = it.serif, r.fixed = it.fixed;
  r.height = it.font_height, r.width_factor = it.font_width, r.angle = it.font_angle;
  const LanguageSettings& lang = e.rt.language;
  // The new font is looked up before the old one is given up, so an entry that serves as both does
  // not lose its last use in between.
  const int slot = font_lookup(e.fonts, r, font_charset(lang.current_charset, lang.system_charset));
  if (it.font >= 0) font_release(e.fonts, it.font);
  it.font = slot;
  if (!ops(e) || !it.handle) return;
  const FontSpec& desc = e.fonts.entries[slot].desc;
  // Family and height come from the cache entry that was found, while the width factor and angle
  // are the item's own request.
  WidgetFont f;
  f.family = desc.family;
  f.height_px = desc.height;
  f.width_factor = it.font_width;
  f.angle = it.font_angle;
  f.bold = desc.weight >= 700, f.italic = desc.italic, f.underline = desc.underline, f.strikeout = desc.strikeout;
  ops(e)->set_font(wself(e), it.handle, f);
}

void apply_colours(Engine& e, WindowItem& it) {
  if (ops(e) && it.handle) ops(e)->set_colours(wself(e), it.handle, it.text_colour, it.background_colour);
}

// Frame styles: a title bar for windows with the caption flag; borders by frame flag.
void apply_frame(Engine& e, WindowItem& it) {
  if (ops(e) && it.handle) ops(e)->set_frame(wself(e), it.handle, it.frame, it.caption);
}

// Gives the most recently freed number first, with its record reset. Otherwise the table grows,
// which can move all records: references and pointers into items taken before this call must not
// be used after it.
int32_t take_number(ControlsState& c) {
  if (!c.free_list.empty()) {
    int32_t n = c.free_list.back();
    c.free_list.pop_back();
    c.items[size_t(n)] = WindowItem{};
    return n;
  }
  c.items.emplace_back();
  return int32_t(c.items.size() - 1);
}

// The controls of window w in creation order (following the previous links).
std::vector<int32_t> controls_of(const ControlsState& c, int32_t w) {
  std::vector<int32_t> out;
  // The window is the end mark of its own ring, so a window without controls gives an empty list.
  // If controls 1 and then 2 are created in window 0, the previous links run 0, 1, 2, 0 and the
  // result is 1, 2.
  for (int32_t i = c.items[size_t(w)].previous; i != w && i >= 0; i = c.items[size_t(i)].previous) out.push_back(i);
  return out;
}

bool can_take_focus(const WindowItem& it) {
  // A disabled edit is merely read-only (see set_flag), so it can still take the focus.
  return it.tab_stop && (!it.disabled || is_edit(it.kind));
}

// The radio buttons of the group of item n, in creation order: a radio_group_new button
// and the radio_new buttons created after it, up to a control of another kind.
std::vector<int32_t> radio_group(const ControlsState& c, int32_t n) {
  std::vector<int32_t> ring = controls_of(c, c.items[size_t(n)].parent);
  size_t at = 0;
  while (at < ring.size() && ring[at] != n) ++at;
  // An item that is not in its parent's ring forms a group of its own.
  if (at == ring.size()) return {n};
  size_t first = at;
  // Walks back to the start of the group, then collects forward. With kinds 5, 8, 7, 7, 8 in
  // creation order and n the fourth, it steps back to the third and second, stops at the 8, and
  // collects the second to fourth; the last 8 starts another group.
  while (first > 0 && c.items[size_t(ring[first])].kind == kKindRadio) {
    const int32_t before = c.items[size_t(ring[first - 1])].kind;
    if (!is_radio(before)) break;
    --first;
    if (before == kKindRadioGroup) break;
  }
  std::vector<int32_t> group;
  for (size_t i = first; i < ring.size(); ++i) {
    int32_t k = c.items[size_t(ring[i])].kind;
    if (i > first && k != kKindRadio) break;
    // Reached on the first pass when n is no radio button; the group is then empty.
    if (!is_radio(k)) break;
    group.push_back(ring[i]);
  }
  return group;
}

// Sends the recorded state to the widget. own_change is set around the call so that
// control_notified ignores a notification the change itself causes.
void set_check_state(Engine& e, WindowItem& it) {
  if (!ops(e) || !it.handle) return;
  e.controls.own_change = true;
  // Indeterminate wins over checked when both flags are set.
  ops(e)->set_check(wself(e), it.handle, it.indeterminate ? kIndeterminate : it.checked ? kChecked : kUnchecked);
  e.controls.own_change = false;
}

// The opposite direction to set_check_state: the widget's state replaces both flags in the record.
void read_check_state(Engine& e, WindowItem& it) {
  if (!ops(e) || !it.handle) return;
  int32_t s = ops(e)->get_check(wself(e), it.handle);
  it.checked = s == kChecked;
  it.indeterminate = s == kIndeterminate;
}

// Checks button n and unchecks the rest of its group, touching just those whose state differs.
void check_radio(Engine& e, int32_t n) {
  for (int32_t r : radio_group(e.controls, n)) {
    WindowItem& it = e.controls.items[size_t(r)];
    bool want = r == n;
    if (it.checked != want || it.indeterminate) {
      it.checked = want;
      it.indeterminate = false;
      set_check_state(e, it);
    }
  }
}

// The cached text, fetched from the control when it is not valid.
void fetch_text(Engine& e, WindowItem& it, int32_t n) {
  // The main window's text is its title: the caption, which caption_text changes too, as
  // far as its first carriage return (the whole caption is caption_text's). Always read.
  if (n == 0) {
    it.text = e.display ? Text::from_string(caption_text_command(*e.display, nullptr)) : Text();
    if (const int32_t cr = it.text.find_byte('\r'); cr >= 0) it.text = it.text.left(cr);
    it.text_valid = true;
    return;
  }
  // The cache stays valid until control_notified or a list or text command marks it stale.
  if (it.text_valid) return;
  // With no widget to ask, the text in the record is the text.
  if (!ops(e) || !it.handle) {
    it.text_valid = true;
    return;
  }
  std::string utf8;
  if (it.kind == kKindListBox || it.kind == kKindComboList) {
    // The text of these lists is their selected line; with no selection it is empty.
    int sel = ops(e)->list_selection(wself(e), it.handle);
    if (sel >= 0) utf8 = ops(e)->list_line(wself(e), it.handle, sel);
  } else if (it.kind == kKindRichEdit) {
    utf8 = ops(e)->get_rich_text(wself(e), it.handle);
  } else {
    utf8 = ops(e)->get_text(wself(e), it.handle);
  }
  it.text = text_from_utf8(utf8);
  it.text_valid = true;
}

// Gives the first line that matches byte for byte, or -1. The caller must have checked the widget
// layer and the handle.
int find_line(Engine& e, WindowItem& it, const std::string& utf8) {
  int n = ops(e)->list_count(wself(e), it.handle);
  for (int i = 0; i < n; ++i)
    if (ops(e)->list_line(wself(e), it.handle, i) == utf8) return i;
  return -1;
}

int utf8_length(const std::string& s) {
  int n = 0;
  // Skips continuation bytes, which have the form 10xxxxxx. An e with an acute accent is C3 A9: C3
  // counts, A9 does not, so the length is 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Ignores letter case in the tag, and a text of fewer than five bytes does not qualify.
bool starts_with_rtf(const Text& t) {
  static const char kTag[] = "{\\RTF";
  if (t.length() < 5) return false;
  for (int i = 0; i < 5; ++i) {
    char c = char(t.byte_at(i));
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != kTag[i]) return false;
  }
  return true;
}

// Hands the recorded focus to the owning window, then to the first control there, in creation
// order, that can take it. It reads the parent of the lost item, so it must run before that number
// is reused.
void move_focus_after_loss(Engine& e, int32_t gone) {
  ControlsState& c = cs(e);
  if (c.focus != gone) return;
  const WindowItem& it = c.items[size_t(gone)];
  int32_t w = is_window_kind(it.kind) ? it.parent : it.parent;
  c.focus = w >= 0 ? w : 0;
  for (int32_t i : controls_of(c, c.focus))
    if (i != gone && can_take_focus(c.items[size_t(i)])) {
      c.focus = i;
      break;
    }
}

// Gives up what the record holds and marks it dead for item_live. The other fields stay as they
// are until take_number resets the record.
void release(Engine& e, WindowItem& it) {
  if (it.font >= 0) font_release(e.fonts, it.font);
  it.font = -1;
  it.text.reset();
  it.icon.reset();
  it.picture.reset();
  it.in_use = false;
  it.handle = 0;
}

void destroy_control(Engine& e, int32_t n) {
  ControlsState& c = cs(e);
  WindowItem& it = c.items[size_t(n)];
  if (ops(e) && it.handle) ops(e)->destroy(wself(e), it.handle);
  // Unlink from the ring.
  c.items[size_t(it.previous)].next = it.next;
  // Both neighbours are joined before the focus is moved, so the search for a new holder walks a
  // ring without this control.
  c.items[size_t(it.next)].previous = it.previous;
  move_focus_after_loss(e, n);
  // Kept for the test at the end, which runs after the record has been released.
  int32_t w = it.parent;
  release(e, it);
  c.free_list.push_back(n);
  if (c.selected == n) c.selected = -1;
  if (c.esc == n) c.esc = -1;
  // An empty ring links the window to itself, so next being 0 means the main window has lost its
  // last control and the board can come back.
  if (w == 0 && c.items[0].next == 0) c.controls_mode = false;
}

// Takes a window down with everything in it and makes its owner current again. It calls itself
// through delete_item for windows owned by this one.
void destroy_window(Engine& e, int32_t n) {
  ControlsState& c = cs(e);
  // Everything the window owns goes first: its controls and the windows it owns.
  for (int32_t i = 1; i < int32_t(c.items.size()); ++i)
    if (c.items[size_t(i)].in_use && c.items[size_t(i)].parent == n) delete_item(e, i);
  WindowItem& it = c.items[size_t(n)];
  int32_t owner = it.parent < 0 ? 0 : it.parent;
  if (ops(e)) {
    // Undoes the disabling that create_window applied to the owner to make this window modal.
    ops(e)->enable(wself(e), c.items[size_t(owner)].handle, true);
    if (it.handle) ops(e)->destroy(wself(e), it.handle);
  }
  release(e, it);
  c.free_list.push_back(n);
  c.current = owner;
  c.focus = owner;
  if (c.selected == n) c.selected = -1;
  if (c.esc == n) c.esc = -1;
}

}  // namespace

bool is_window_kind(int32_t kind) { return kind == kKindWindow || kind == kKindWindowNoClose; }

// Guards against numbers that are negative, past the end or already deleted. A number that has
// been given out again counts as live.
bool item_live(const ControlsState& c, int32_t n) {
  return n >= 0 && n < int32_t(c.items.size()) && c.items[size_t(n)].in_use;
}

// Null when nothing is selected or the selected item is gone. The pointer holds until the table
// next grows.
WindowItem* selected_item(ControlsState& c) {
  return item_live(c, c.selected) ? &c.items[size_t(c.selected)] : nullptr;
}

// Leaves a table with just the main window in it. Old records are dropped without destroying their
// widgets, which is the work of controls_cleanup.
void controls_init(Engine& e) {
  ControlsState& c = cs(e);
  c.items.assign(1, WindowItem{});
  WindowItem& m = c.items[0];
  m.in_use = true;
  m.kind = kKindWindow;
  // Linked to itself: a ring with no controls.
  m.next = m.previous = 0;
  m.caption = m.frame = true;
  m.visible = true;
  m.text_colour = kButtonTextColour;
  m.background_colour = kButtonFaceColour;
  c.free_list.clear();
  // -1 stands for no selection; get_edge then answers with screen sizes.
  c.selected = -1;
  c.current = 0;
  c.focus = 0;
  c.esc = -1;
  c.controls_mode = false;
  c.own_change = false;
}

void controls_cleanup(Engine& e) {
  ControlsState& c = cs(e);
  // Windows go first and take their contents with them; the second loop then finds the controls of
  // the main window. Item 0 is left alone by both.
  for (int32_t i = int32_t(c.items.size()) - 1; i > 0; --i)
    if (c.items[size_t(i)].in_use && is_window_kind(c.items[size_t(i)].kind)) delete_item(e, i);
  for (int32_t i = int32_t(c.items.size()) - 1; i > 0; --i)
    if (c.items[size_t(i)].in_use) delete_item(e, i);
}

int32_t create_window(Engine& e, int32_t kind) {
  leave_fullscreen(e);
  ControlsState& c = cs(e);
  if (c.current == 0) refresh_main(e);
  // A copy, not a reference, because take_number below may move the records.
  const WindowItem cur = c.items[size_t(c.current)];
  int32_t n = take_number(c);
  WindowItem& it = c.items[size_t(n)];
  it.in_use = true;
  it.kind = kind;
  it.parent = c.current;
  it.next = it.previous = n;
  it.left = cur.left, it.top = cur.top, it.width = cur.width, it.height = cur.height;
  // Steps in 16 pixels on both sides so the owner stays visible around the new window: 480 wide
  // becomes 448, placed 16 further right. Sizes under 64 are kept, as they would shrink too far.
  if (it.width >= 64) it.left += 16, it.width -= 32;
  if (it.height >= 64) it.top += 16, it.height -= 32;
  it.client_w = it.width, it.client_h = it.height;
  it.caption = it.frame = true;
  it.text_colour = kButtonTextColour;
  it.background_colour = kButtonFaceColour;
  // A new item has an empty text, so there is nothing to fetch from the widget.
  it.text_valid = true;
  if (ops(e)) {
    WidgetSpec s{.item = n, .kind = kind, .parent = cur.handle, .x = it.left, .y = it.top, .w = it.width, .h = it.height};
    it.handle = ops(e)->create(wself(e), s);
    ops(e)->enable(wself(e), cur.handle, false);  // the new window is modal
  }
  // The new window becomes the parent of whatever is created next, until destroy_window hands that
  // role back to the owner.
  c.current = n;
  c.selected = n;
  c.focus = n;
  sync_frame_flags(e);
  return n;
}

// Creates a control in the current window, centred and with the defaults of its kind. The kind
// must be a valid index into kKinds.
int32_t create_control(Engine& e, int32_t kind, int32_t align) {
  leave_fullscreen(e);
  ControlsState& c = cs(e);
  if (c.current == 0) {
    // A control in the main window is what makes the board give way; controls in other windows
    // leave it showing.
    c.controls_mode = true;
    refresh_main(e);
  }
  int32_t w = c.current;
  // Must come before the two references below, which a growing table would leave dangling.
  int32_t n = take_number(c);
  WindowItem& it = c.items[size_t(n)];
  WindowItem& win = c.items[size_t(w)];
  // Right after the window: following the previous links visits creation order.
  it.next = win.next;
  it.previous = w;
  c.items[size_t(win.next)].previous = n;
  win.next = n;
  it.in_use = true;
  it.kind = kind;
  it.align = align;
  it.parent = w;
  const KindInfo& k = kKinds[kind];
  it.width = k.w, it.height = k.h;
  // Centred in the client area: an 80 pixel button in a 480 pixel window starts at 200.
  it.left = (win.client_w - it.width) / 2;
  it.top = (win.client_h - it.height) / 2;
  it.frame = k.client_edge;
  // The border counts on both sides, so an edit of 128 by 21 has a client area of 124 by 17.
  it.client_w = it.width - (it.frame ? 2 * kEdge : 0);
  it.client_h = it.height - (it.frame ? 2 * kEdge : 0);
  it.tab_stop = k.tab_stop;
  it.text_colour = k.window_colours ? kWindowTextColour : kButtonTextColour;
  it.background_colour = k.window_colours ? kWindowColour : kButtonFaceColour;
  it.text_valid = true;
  if (ops(e)) {
    WidgetSpec s{.item = n, .kind = kind, .parent = win.handle, .x = it.left, .y = it.top, .w = it.width,
                 .h = it.height, .group_start = kind == kKindRadioGroup, .align = align};
    it.handle = ops(e)->create(wself(e), s);
    apply_font(e, it);
  }
  c.selected = n;
  // The focus moves just while the window itself holds it, so the first control able to take it
  // gets it and later ones do not steal it.
  if (c.focus == w && can_take_focus(it)) c.focus = n;
  sync_frame_flags(e);
  return n;
}

void delete_item(Engine& e, int32_t n) {
  ControlsState& c = cs(e);
  // The main window and dead numbers are ignored, so deleting an item twice does nothing.
  if (n <= 0 || !item_live(c, n)) return;
  if (is_window_kind(c.items[size_t(n)].kind)) destroy_window(e, n);
  else destroy_control(e, n);
  sync_frame_flags(e);
}

// A dead number clears the selection instead of keeping the old one.
void select_item(Engine& e, int32_t n) { cs(e).selected = item_live(cs(e), n) ? n : -1; }

void focus_item(Engine& e, int32_t n) {
  ControlsState& c = cs(e);
  if (!item_live(c, n) || is_window_kind(c.items[size_t(n)].kind)) return;
  // The main window may still be hidden, and it has to be on screen before a control in it is
  // given the focus.
  if (e.display && !e.display->frame.window_shown) {
    e.display->platform.window.show_window(true);
    e.display->frame.window_shown = true;
  }
  c.focus = n;
  if (ops(e) && c.items[size_t(n)].handle) ops(e)->focus(wself(e), c.items[size_t(n)].handle);
}

void set_esc_item(Engine& e, int32_t n) { cs(e).esc = item_live(cs(e), n) ? n : -1; }

// The main window of a form takes the size the program gives it; where it stands is the
// window manager's choice. With the board shown, the board decides the size.
void size_main_window(Engine& e, Edge edge, int32_t p) {
  if (!cs(e).controls_mode || !e.display || p < 1) return;
  refresh_main(e);
  WindowItem& m = cs(e).items[0];
  int w = m.client_w, h = m.client_h;
  // No difference is made between outer and client size here, in line with refresh_main.
  if (edge == Edge::w || edge == Edge::client_w) w = p;
  else if (edge == Edge::h || edge == Edge::client_h) h = p;
  else return;
  MainWindow& win = e.display->platform.window;
  const int k = std::max(1, win.info().device_scale);
  // Back from logical to device pixels: a width of 640 at scale 2 asks for 1280.
  win.set_client_size(w * k, h * k);
  // The record takes the requested size at once, ahead of the next refresh_main.
  m.client_w = m.width = w;
  m.client_h = m.height = h;
}

// Changes one edge or size of the selected item. Positions go up from the bottom of the parent
// while the record counts down from its top, so y is turned over here and in get_edge.
void set_edge(Engine& e, Edge edge, double v) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return;
  if (cs(e).selected == 0) return size_main_window(e, edge, px(v));
  int pw = 0, ph = 0;
  parent_client(e, *it, pw, ph);
  const int32_t p = px(v);
  // Taken before the switch because a change of height keeps the bottom edge in place.
  const int32_t bottom = it->top + it->height;
  switch (edge) {
    case Edge::x: it->left = p; break;
    // In a parent 320 high, an item 24 high at 32 pixels from the bottom gets top 264.
    case Edge::y: it->top = ph - it->height - p; break;
    // The client size moves by the same amount, which keeps the border width: 128 outer and 124
    // client set to 200 outer gives 196 client.
    case Edge::w: it->client_w += p - it->width, it->width = p; break;
    // With top 100 and height 24 the bottom is 124; a new height of 40 moves the top to 84.
    case Edge::h: it->client_h += p - it->height, it->height = p, it->top = bottom - p; break;
    case Edge::client_w: it->width += p - it->client_w, it->client_w = p; break;
    case Edge::client_h:
      it->height += p - it->client_h, it->client_h = p, it->top = bottom - it->height;
      break;
  }
  place(e, *it);
}

double get_edge(Engine& e, Edge edge) {
  ControlsState& c = cs(e);
  WindowItem* it = selected_item(c);
  if (!it) {
    switch (edge) {
      case Edge::w: return e.rt.screen.screen_w / 32.0;
      case Edge::h: return e.rt.screen.screen_h / 32.0;
      case Edge::client_w: return e.rt.screen.full_w / 32.0;
      case Edge::client_h: return e.rt.screen.full_h / 32.0;
      default: return 0;
    }
  }
  // parent_client refreshes item 0 for its controls but not when item 0 itself is asked about, so
  // it is done here.
  if (c.selected == 0) refresh_main(e);
  int pw = 0, ph = 0;
  parent_client(e, *it, pw, ph);
  switch (edge) {
    case Edge::x: return it->left / 32.0;
    // The reverse of set_edge: parent 320, top 264 and height 24 leave 32 pixels, which is 1 unit.
    case Edge::y: return (ph - it->top - it->height) / 32.0;
    case Edge::w: return it->width / 32.0;
    case Edge::h: return it->height / 32.0;
    case Edge::client_w: return it->client_w / 32.0;
    case Edge::client_h: return it->client_h / 32.0;
  }
  return 0;
}

// Reads the record and does not ask the widget; control_notified keeps the check flags in step
// with the user's clicks.
bool get_flag(Engine& e, Flag f) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return false;
  switch (f) {
    case Flag::visible: return it->visible;
    case Flag::disabled: return it->disabled;
    case Flag::checked: return it->checked;
    case Flag::indeterminate: return it->indeterminate;
    case Flag::frame: return it->frame;
    case Flag::caption: return it->caption;
    case Flag::topmost: return it->topmost;
    case Flag::bold: return it->bold;
    case Flag::italic: return it->italic;
    case Flag::underline: return it->underline;
    case Flag::strikeout: return it->strikeout;
    case Flag::serif: return it->serif;
    case Flag::fixed: return it->fixed;
  }
  return false;
}

void set_flag(Engine& e, Flag f, std::optional<bool> value) {
  ControlsState& c = cs(e);
  WindowItem* it = selected_item(c);
  if (!it) return;
  const int32_t n = c.selected;
  const bool now = get_flag(e, f);
  // No value given means toggle.
  const bool want = value ? *value : !now;
  switch (f) {
    case Flag::visible:
      if (n == 0 || want == now) return;
      it->visible = want;
      if (ops(e) && it->handle) ops(e)->show(wself(e), it->handle, want);
      return;
    case Flag::disabled:
      if (is_window_kind(it->kind) || want == now) return;
      it->disabled = want;
      if (!ops(e) || !it->handle) return;
      // Read-only rather than disabled, so the text can still hold the focus, as can_take_focus
      // expects.
      if (is_edit(it->kind)) ops(e)->set_read_only(wself(e), it->handle, want);
      else ops(e)->enable(wself(e), it->handle, !want);
      return;
    case Flag::checked:
      // Icons and pictures have no check state in the widget, so the flag lives in the record
      // alone.
      if (it->kind == kKindIcon || it->kind == kKindPicture) {
        it->checked = want;
        it->indeterminate = false;
        return;
      }
      if (!has_check_state(it->kind)) return;
      // Turning a radio button on has to turn off the others in its group.
      if (is_radio(it->kind) && want && !it->checked) return check_radio(e, n);
      // An indeterminate box already reads as unchecked, so setting it to false must still go on
      // and clear the third state.
      if (want == now && !it->indeterminate) return;
      it->checked = want;
      it->indeterminate = false;
      set_check_state(e, *it);
      return;
    case Flag::indeterminate:
      if (it->kind == kKindIcon || it->kind == kKindPicture) {
        it->indeterminate = want;
        return;
      }
      // These are the kinds that can show a third state.
      if (it->kind != kKindIconButton && it->kind != kKindCheckBox3) return;
      if (want == now) return;
      it->indeterminate = want;
      // The two flags exclude one another, so leaving the indeterminate state later gives an
      // unchecked box.
      if (want) it->checked = false;
      set_check_state(e, *it);
      return;
    case Flag::frame:
    case Flag::caption:
      if (want == now) return;
      (f == Flag::frame ? it->frame : it->caption) = want;
      // For the main window the flag is recorded without touching its frame.
      if (n != 0) apply_frame(e, *it);
      return;
    case Flag::topmost:
      if (!is_window_kind(it->kind) || n == 0 || want == now) return;
      it->topmost = want;
      if (ops(e) && it->handle) ops(e)->set_topmost(wself(e), it->handle, want);
      return;
    default: break;
  }
  // Font flags: each change re-creates the item's font.
  if (want == now) return;
  bool* field = f == Flag::bold ? &it->bold : f == Flag::italic ? &it->italic : f == Flag::underline ? &it->underline
                : f == Flag::strikeout ? &it->strikeout : f == Flag::serif ? &it->serif : &it->fixed;
  *field = want;
  apply_font(e, *it);
}

Text get_item_text(Engine& e) {
  ControlsState& c = cs(e);
  WindowItem* it = selected_item(c);
  if (!it) return Text();
  fetch_text(e, *it, c.selected);
  return it->text;
}

void set_item_text(Engine& e, const Text& t) {
  ControlsState& c = cs(e);
  WindowItem* it = selected_item(c);
  if (!it) return;
  const int32_t n = c.selected;
  // The comparison needs the current text, which the user may have edited since it was last read.
  fetch_text(e, *it, n);
  // Setting the same text again is skipped, which leaves the caret and selection undisturbed.
  if (it->text.equal(t)) return;
  if (n == 0) {
    if (e.display) {
      std::string s(t.view());
      e.caption_serial = t.serial();
      caption_text_command(*e.display, &s);
    }
    it->text = t;
    return;
  }
  it->text = t;
  it->text_valid = true;
  if (!ops(e) || !it->handle) return;
  const std::string utf8 = to_utf8(t);
  void* s = wself(e);
  const WidgetOps* o = ops(e);
  // Covers all the widget calls below, so the notifications they cause do not count as user events
  // or mark the text stale.
  c.own_change = true;
  switch (it->kind) {
    case kKindEdit:
    case kKindMemo: {
      int a = 0, b = 0;
      o->get_selection(s, it->handle, a, b);
      o->set_text(s, it->handle, utf8);
      int len = utf8_length(utf8);
      // Keeps the selection as far as the new text reaches: 5 to 9 in a new text of three
      // characters becomes 3 to 3.
      o->set_selection(s, it->handle, std::min(a, len), std::min(b, len));
      break;
    }
    case kKindListBox:
    case kKindComboList: {
      int i = find_line(e, *it, utf8);
      if (i >= 0) o->list_select(s, it->handle, i);
      // A text that is not a line leaves the selection: the next reading gives that line.
      it->text_valid = false;
      if (i >= 0) it->text_valid = true;
      break;
    }
    case kKindComboSimple:
    case kKindComboEdit: {
      int a = 0, b = 0;
      o->get_selection(s, it->handle, a, b);
      int i = find_line(e, *it, utf8);
      if (i >= 0) o->list_select(s, it->handle, i);
      // Set after the line has been selected, so the field ends up with exactly the given text.
      o->set_text(s, it->handle, utf8);
      int len = utf8_length(utf8);
      o->set_selection(s, it->handle, std::min(a, len), std::min(b, len));
      break;
    }
    case kKindRichEdit: {
      int a = 0, b = 0;
      o->get_selection(s, it->handle, a, b);
      if (starts_with_rtf(t)) {
        o->set_rich_text(s, it->handle, utf8);
      } else {
        o->set_text(s, it->handle, utf8);
        it->text_valid = false;  // read back as rich text next time
      }
      // The old positions go back unclamped, because the length of rich text includes its markup
      // and says little about the visible characters.
      o->set_selection(s, it->handle, a, b);
      break;
    }
    case kKindIcon:
    case kKindPicture: break;
    default: o->set_text(s, it->handle, utf8); break;
  }
  c.own_change = false;
}

// Reading clears the flag, so one event is reported once even if several notifications raised it.
bool take_event(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return false;
  bool v = it->event;
  it->event = false;
  return v;
}

void set_font_height(Engine& e, double v) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return;
  int32_t h = px(v);
  // Compared after conversion, so a change too small to alter the pixel height costs no new font.
  if (h == it->font_height) return;
  it->font_height = h;
  apply_font(e, *it);
}
double get_font_height(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->font_height / 32.0 : 0;
}
void set_font_width(Engine& e, double v) {
  WindowItem* it = selected_item(cs(e));
  // The width is a plain factor and is stored without conversion to pixels.
  if (!it || v == it->font_width) return;
  it->font_width = v;
  apply_font(e, *it);
}
double get_font_width(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->font_width : 0;
}
void set_font_angle(Engine& e, double v) {
  WindowItem* it = selected_item(cs(e));
  if (!it || v == it->font_angle) return;
  it->font_angle = v;
  apply_font(e, *it);
}
double get_font_angle(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->font_angle : 0;
}

void set_text_colour(Engine& e, double rgb) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return;
  // Keeps the low 24 bits: 0x1FF0000 becomes 0xFF0000.
  it->text_colour = uint32_t(to_integer(rgb)) & 0xFFFFFF;
  apply_colours(e, *it);
}
double get_text_colour(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->text_colour : kButtonTextColour;
}
void set_background_colour(Engine& e, double rgb) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return;
  it->background_colour = uint32_t(to_integer(rgb)) & 0xFFFFFF;
  apply_colours(e, *it);
}
double get_background_colour(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->background_colour : kButtonFaceColour;
}

// Images go to the desktop as colours with alpha, rows top-down: the engine's rows are
// bottom-up; transparent pixels are clear and shadow pixels half-dark.
std::vector<uint32_t> image_argb(Engine& e, const uint8_t* pixels, int w, int h) {
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Flips the rows: in an image 32 high, output row 0 reads source row 31.
      uint8_t v = pixels[size_t(h - 1 - y) * size_t(w) + size_t(x)];
      uint32_t rgb = e.display ? e.display->palette_rgb[v] : 0;
      // Colour numbers 0 and 1 are special and skip the palette; the others become fully opaque.
      // Without a display there is no palette, so they turn black.
      out[size_t(y) * size_t(w) + size_t(x)] = v == 0 ? 0 : v == 1 ? 0x80000000u : 0xFF000000u | rgb;
    }
  return out;
}

void set_item_icon(Engine& e, const Picture& p) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return;
  // Stored for whatever kind is selected, so get_item_icon can return it, though few kinds display
  // it.
  it->icon = p;
  const int32_t k = it->kind;
  if (!ops(e) || !it->handle || !(is_window_kind(k) || k == kKindIconButton || k == kKindIcon)) return;
  // The pixel data is read as 32 by 32, so the picture must supply 1024 bytes.
  std::vector<uint32_t> argb = image_argb(e, picture_pixels(p), 32, 32);
  ops(e)->set_image(wself(e), it->handle, argb.data(), 32, 32);
}

void set_item_picture(Engine& e, const Background& b) {
  WindowItem* it = selected_item(cs(e));
  if (!it) return;
  it->picture = b;
  if (!ops(e) || !it->handle || it->kind != kKindPicture) return;
  const int w = background_width(b), h = background_height(b);
  std::vector<uint32_t> argb = image_argb(e, background_pixels(b), w, h);
  ops(e)->set_image(wself(e), it->handle, argb.data(), w, h);
}

Picture get_item_icon(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->icon : Picture();
}
Background get_item_picture(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  return it ? it->picture : Background();
}

// Lines are kept by the widget alone, so without one the line is dropped.
void list_add_line(Engine& e, const Text& line) {
  WindowItem* it = selected_item(cs(e));
  if (!it || !is_list(it->kind) || !ops(e) || !it->handle) return;
  cs(e).own_change = true;
  ops(e)->list_add(wself(e), it->handle, to_utf8(line));
  cs(e).own_change = false;
}

void list_clear_lines(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  if (!it || !is_list(it->kind)) return;
  // The cached text may be a line that is about to go, so the next reading has to ask the widget
  // again.
  it->text_valid = false;
  if (!ops(e) || !it->handle) return;
  cs(e).own_change = true;
  ops(e)->list_clear(wself(e), it->handle);
  cs(e).own_change = false;
}

bool pointer_over_item(Engine& e) {
  WindowItem* it = selected_item(cs(e));
  if (!it || !ops(e) || !it->handle) return false;
  return ops(e)->pointer_over(wself(e), it->handle);
}

// Takes the news of a control from the desktop, and also the presses that navigation_key makes, so
// both have the same effects.
void control_notified(Engine& e, int32_t n, int32_t code) {
  ControlsState& c = cs(e);
  // Late news about a deleted item is dropped, as are the echoes of changes made by this code.
  if (!item_live(c, n) || c.own_change) return;
  WindowItem& it = c.items[size_t(n)];
  if (code == kNotifyClose) {
    // A window's close box: the window goes as window_delete would take it.
    if (is_window_kind(it.kind) && n != 0) delete_item(e, n);
    // Has to leave here, because the record may just have been released.
    return;
  }
  if (code == kNotifyFocus || code == 3 || code == 4 || code == 6) {
    c.focus = n;
    return;
  }
  if (code != kNotifyClicked && code != kNotifySelection && code != kNotifyComboEdit && code != kNotifyEditChange)
    return;
  it.event = true;
  // The owning window is flagged too, so a program can watch the window instead of its separate
  // controls.
  if (item_live(c, it.parent)) c.items[size_t(it.parent)].event = true;
  // The other three codes mean the text may have changed; a plain click leaves the cache valid.
  if (code != kNotifyClicked) it.text_valid = false;
  if (has_check_state(it.kind)) read_check_state(e, it);
  // The desktop unchecks the rest of a radio group without telling them: read theirs too,
  // so that no button of the group keeps reading as checked.
  if (is_radio(it.kind))
    for (int32_t r : radio_group(c, n)) read_check_state(e, c.items[size_t(r)]);
}

bool controls_key(Engine& e, int32_t vk, bool shift) {
  ControlsState& c = cs(e);
  if (!c.controls_mode && c.current == 0) return false;
  // Where the desktop moves between controls by itself, Esc (27) is the one key still handled
  // here.
  if (c.widgets.native_navigation && vk != 27) return false;
  return navigation_key(e, vk, shift);
}

// Does the work of Tab, Enter, Esc and the arrows in the current window. True means the key is
// used up, even if nothing reacted to it; false leaves it to the control.
bool navigation_key(Engine& e, int32_t vk, bool shift) {
  ControlsState& c = cs(e);
  if (!c.controls_mode && c.current == 0) return false;
  const int32_t w = c.current;
  std::vector<int32_t> ring = controls_of(c, w);
  auto pos = [&](int32_t n) {
    for (size_t i = 0; i < ring.size(); ++i)
      if (ring[i] == n) return int(i);
    return -1;
  };
  auto give_focus = [&](int32_t n) {
    c.focus = n;
    if (ops(e) && c.items[size_t(n)].handle) ops(e)->focus(wself(e), c.items[size_t(n)].handle);
  };
  auto press = [&](int32_t n) { control_notified(e, n, kNotifyClicked); };
  const bool focus_here = item_live(c, c.focus) && pos(c.focus) >= 0;
  switch (vk) {
    case 9: {  // Tab, Shift+Tab: the next control with a tab stop
      if (ring.empty()) return true;
      // With no control focused, the start is chosen so that the first step lands on the first
      // control, or on the last with Shift. With four controls, start 3 plus 1 wraps to 0.
      int start = focus_here ? pos(c.focus) : (shift ? 0 : int(ring.size()) - 1);
      for (size_t step = 1; step <= ring.size(); ++step) {
        // Adding twice the ring size keeps the sum from going negative before the remainder: start
        // 0, step 4 back among four controls gives 4, which is 0.
        int i = int((start + (shift ? -int(step) : int(step)) + int(ring.size()) * 2) % int(ring.size()));
        WindowItem& it = c.items[size_t(ring[size_t(i)])];
        // A radio button inside a group has no tab stop of its own but can be reached while it is
        // checked.
        bool takes = can_take_focus(it) || (it.kind == kKindRadio && it.checked);
        if (!takes) continue;
        int32_t target = ring[size_t(i)];
        if (is_radio(it.kind))  // within a radio group the checked button takes the focus
          for (int32_t r : radio_group(c, target))
            if (c.items[size_t(r)].checked) target = r;
        give_focus(target);
        return true;
      }
      return true;
    }
    case 13: {  // Enter
      if (focus_here) {
        int32_t k = c.items[size_t(c.focus)].kind;
        if (is_push(k)) return press(c.focus), true;
        // Multi-line fields need Enter for a new line.
        if (k == kKindMemo || k == kKindRichEdit) return false;
      }
      // Otherwise the first enabled default button, in creation order, is pressed.
      for (int32_t i : ring)
        if (c.items[size_t(i)].kind == kKindDefaultButton && !c.items[size_t(i)].disabled) return press(i), true;
      return true;
    }
    case 27: {  // Esc
      if (item_live(c, c.esc)) {
        WindowItem& it = c.items[size_t(c.esc)];
        // Windows, push buttons, labels, icons and pictures can answer Esc; check boxes, radio
        // buttons, edits and lists do not. The flag is set directly, so the owning window is not
        // flagged.
        if (!it.disabled && (it.kind <= kKindIconButton || (it.kind >= kKindLabel && it.kind <= kKindPicture)))
          it.event = true;
      }
      return true;
    }
    case 37: case 38: case 39: case 40: {  // arrows
      if (!focus_here) return false;
      WindowItem& f = c.items[size_t(c.focus)];
      // Up and down have no use in a single line and are swallowed; left and right go on to the
      // field.
      if (f.kind == kKindEdit && (vk == 38 || vk == 40)) return true;
      if (!is_button_family(f.kind)) return false;
      const bool back = vk == 37 || vk == 38;
      // Arrows stay among radio buttons, or among push buttons and check boxes, and pass over the
      // other sort.
      auto family = [](int32_t k) { return is_radio(k) ? 1 : 2; };
      int at = pos(c.focus);
      // Stops one short of a full round, so the search does not return to the focused control.
      for (size_t step = 1; step < ring.size(); ++step) {
        int i = int((at + (back ? -int(step) : int(step)) + int(ring.size()) * 2) % int(ring.size()));
        int32_t n = ring[size_t(i)];
        const WindowItem& it = c.items[size_t(n)];
        if (!is_button_family(it.kind) || family(it.kind) != family(f.kind)) continue;
        give_focus(n);
        if (is_radio(it.kind)) {
          // The check state is settled first, because control_notified reads it back from the
          // widgets of the whole group.
          check_radio(e, n);
          control_notified(e, n, kNotifyClicked);
        }
        return true;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace velmo


namespace velmo {
namespace {
// The event carries the item number in a and the notification code in b; ctx is the engine that
// controls_attach stored.
void pump_control_event(void* ctx, const PlatformEvent& ev) { control_notified(*static_cast<Engine*>(ctx), ev.a, ev.b); }
}  // namespace

void controls_prepare() { platform_prepare_widget_scripts(); }

void controls_attach(Engine& e, DisplayState& d) {
  controls_init(e);
  e.controls.widgets = platform_widgets(d.platform);
  // A plain pointer, so the engine has to outlive the display's use of these hooks.
  d.frame.pump_hooks.ctx = &e;
  d.frame.pump_hooks.control_event = pump_control_event;
  refresh_main(e);
}

}  // namespace velmo

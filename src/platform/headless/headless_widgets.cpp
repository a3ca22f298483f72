/*
 * Keeps controls, extra windows and dialogs as plain records and lets a test or an input script
 * act on them as a user would. The program works through the op_ functions of the table, which
 * change records without queueing events. The headless_ actions check first whether a user could
 * reach the widget, change its record and then queue a control event, which the program receives
 * from the backend's own event queue. Dialogs never wait: they record what was asked and take a
 * prepared answer or a default. The script words at the end parse into these same actions.
 */
#include "platform/headless/headless_widgets.hpp"

#include <memory>

#include "platform/headless/headless_platform.hpp"
#include "platform/headless/input_script.hpp"

namespace velmo {

HeadlessWidgets* model_of(HeadlessBackend* h);

namespace {

HeadlessWidgets& model(void* self) { return *static_cast<HeadlessWidgets*>(self); }

// A handle is the index plus one, so handle 3 is widgets[2], and 0 is never a record. Destroyed
// widgets give null like unknown handles, which turns operations on them into no-ops. The pointer
// must not be kept across op_create, whose push_back may move the records.
HeadlessWidget* at(void* self, WidgetHandle w) {
  HeadlessWidgets& m = model(self);
  if (w == 0 || w > m.widgets.size() || !m.widgets[w - 1].live) return nullptr;
  return &m.widgets[w - 1];
}

// The groups of kinds below overlap: 13 and 15 are lists that also take typed text, so both
// headless_choose and headless_enter accept them.
bool is_window_kind(int32_t k) { return k == 0 || k == 1; }
bool is_list_kind(int32_t k) { return k >= 12 && k <= 15; }
bool is_edit_kind(int32_t k) { return k == 9 || k == 10 || k == 19; }
bool is_combo_with_edit(int32_t k) { return k == 13 || k == 15; }

// Uses the backend's queue, so control events keep their order among the others, and the next
// script event waits until they have been taken. Without a queue the notification is dropped.
void notify(HeadlessWidgets& m, int32_t item, int32_t code) {
  if (m.queue) m.queue->push_back(PlatformEvent{EventKind::control, item, code});
}

// Counts the bytes that do not continue a character (continuation bytes are 10xxxxxx), so C3 A9
// counts as one.
int utf8_chars(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The radio buttons of the group of widget i: the group's first button (a group start)
// and the continuing buttons made after it in the same window.
std::vector<size_t> radio_group(HeadlessWidgets& m, size_t i) {
  const WidgetHandle parent = m.widgets[i].desc.parent;
  std::vector<size_t> siblings;
  for (size_t k = 0; k < m.widgets.size(); ++k)
    if (m.widgets[k].live && m.widgets[k].desc.parent == parent) siblings.push_back(k);
  size_t at = 0;
  while (siblings[at] != i) ++at;
  // Walks back over kind 7 until the kind 8 that starts the group, then collects forward until the
  // next widget that is not kind 7. With sibling kinds 8, 7, 7, 8, 7 and the third clicked, the
  // walk ends at the first and the group is the first three. Handles are in order of creation, so
  // the order in which buttons are made decides the groups.
  size_t first = at;
  while (first > 0 && m.widgets[siblings[first]].desc.kind == 7) {
    const int32_t before = m.widgets[siblings[first - 1]].desc.kind;
    if (before != 7 && before != 8) break;
    --first;
    if (before == 8) break;
  }
  std::vector<size_t> group;
  for (size_t k = first; k < siblings.size(); ++k) {
    const WidgetSpec& s = m.widgets[siblings[k]].desc;
    if (k > first && s.kind != 7) break;
    if (s.kind != 7 && s.kind != 8) break;
    group.push_back(siblings[k]);
  }
  return group;
}

WidgetHandle op_create(void* self, const WidgetSpec& desc) {
  HeadlessWidgets& m = model(self);
  HeadlessWidget w;
  w.live = true;
  w.desc = desc;
  m.widgets.push_back(w);
  // The size after the push is the new handle: the first widget gets 1, leaving 0 for the main
  // window.
  return m.widgets.size();
}
void op_destroy(void* self, WidgetHandle w) {
  // The record stays in place, because removing it would shift every later handle. Controls in a
  // destroyed window stay live, but reachable() refuses them once their parent is gone.
  if (HeadlessWidget* h = at(self, w)) h->live = false;
}
void op_place(void* self, WidgetHandle w, int x, int y, int width, int height) {
  if (HeadlessWidget* h = at(self, w)) h->desc.x = x, h->desc.y = y, h->desc.w = width, h->desc.h = height;
}
void op_show(void* self, WidgetHandle w, bool shown) {
  HeadlessWidget* h = at(self, w);
  if (!h) return;
  // Only a change from hidden to shown gives a new stamp, so showing a visible window again does
  // not put it above the others in modal_window.
  if (shown && !h->shown && is_window_kind(h->desc.kind)) h->shown_at = ++model(self).shows;
  h->shown = shown;
}
void op_enable(void* self, WidgetHandle w, bool enabled) {
  if (HeadlessWidget* h = at(self, w)) h->enabled = enabled;
}
void op_set_read_only(void* self, WidgetHandle w, bool ro) {
  if (HeadlessWidget* h = at(self, w)) h->read_only = ro;
}
void op_set_text(void* self, WidgetHandle w, const std::string& t) {
  if (HeadlessWidget* h = at(self, w)) h->text = t;
}
std::string op_get_text(void* self, WidgetHandle w) {
  HeadlessWidget* h = at(self, w);
  return h ? h->text : std::string();
}
// Rich text is kept as it was given; plain text given to a rich field reads back wrapped
// as the smallest rich text.
void op_set_rich_text(void* self, WidgetHandle w, const std::string& rtf) { op_set_text(self, w, rtf); }
std::string op_get_rich_text(void* self, WidgetHandle w) {
  HeadlessWidget* h = at(self, w);
  if (!h) return {};
  // Only the start of the text is tested, to tell rich text from plain. In plain text, backslashes
  // and braces get a backslash, as they would otherwise be read as RTF syntax: a{b gives
  // {\rtf1\ansi a\{b}.
  if (h->text.rfind("{\\rtf", 0) == 0 || h->text.rfind("{\\RTF", 0) == 0) return h->text;
  std::string out = "{\\rtf1\\ansi ";
  for (char c : h->text) {
    if (c == '\\' || c == '{' || c == '}') out += '\\';
    if (c == '\n') out += "\\par";
    else if (c != '\r') out += c;
  }
  return out + "}";
}
void op_get_selection(void* self, WidgetHandle w, int& a, int& b) {
  HeadlessWidget* h = at(self, w);
  a = h ? h->sel_start : 0;
  b = h ? h->sel_end : 0;
}
void op_set_selection(void* self, WidgetHandle w, int a, int b) {
  if (HeadlessWidget* h = at(self, w)) h->sel_start = a, h->sel_end = b;
}
int32_t op_get_check(void* self, WidgetHandle w) {
  HeadlessWidget* h = at(self, w);
  return h ? h->check : kUnchecked;
}
void op_set_check(void* self, WidgetHandle w, int32_t s) {
  if (HeadlessWidget* h = at(self, w)) h->check = s;
}
void op_list_add(void* self, WidgetHandle w, const std::string& line) {
  if (HeadlessWidget* h = at(self, w)) h->lines.push_back(line);
}
void op_list_clear(void* self, WidgetHandle w) {
  if (HeadlessWidget* h = at(self, w)) {
    h->lines.clear();
    h->selection = -1;
    // Kinds 13 and 15 hold typed or chosen text beside the lines, and it goes with them.
    if (h->desc.kind == 13 || h->desc.kind == 15) h->text.clear();
  }
}
int op_list_count(void* self, WidgetHandle w) {
  HeadlessWidget* h = at(self, w);
  return h ? int(h->lines.size()) : 0;
}
std::string op_list_line(void* self, WidgetHandle w, int i) {
  HeadlessWidget* h = at(self, w);
  return h && i >= 0 && i < int(h->lines.size()) ? h->lines[size_t(i)] : std::string();
}
int op_list_selection(void* self, WidgetHandle w) {
  HeadlessWidget* h = at(self, w);
  return h ? h->selection : -1;
}
void op_list_select(void* self, WidgetHandle w, int i) {
  if (HeadlessWidget* h = at(self, w)) {
    // An index outside the lines clears the selection and leaves the text alone. No event is
    // queued, since this is the program's choice; headless_choose is the user's.
    h->selection = i >= 0 && i < int(h->lines.size()) ? i : -1;
    if (h->desc.kind >= 13 && h->desc.kind <= 15 && h->selection >= 0) h->text = h->lines[size_t(h->selection)];
  }
}
void op_set_font(void* self, WidgetHandle w, const WidgetFont& f) {
  if (HeadlessWidget* h = at(self, w)) h->font = f;
}
void op_set_colours(void* self, WidgetHandle w, uint32_t fg, uint32_t bg) {
  if (HeadlessWidget* h = at(self, w)) h->text_rgb = fg, h->background_rgb = bg;
}
void op_set_frame(void* self, WidgetHandle w, bool frame, bool caption) {
  if (HeadlessWidget* h = at(self, w)) h->frame = frame, h->caption = caption;
}
void op_set_topmost(void* self, WidgetHandle w, bool on) {
  if (HeadlessWidget* h = at(self, w)) h->topmost = on;
}
// Only the size is kept; the pixels are ignored.
void op_set_image(void* self, WidgetHandle w, const uint32_t*, int width, int height) {
  if (HeadlessWidget* h = at(self, w)) h->image_w = width, h->image_h = height;
}
void op_focus(void*, WidgetHandle) {}

int op_message_box(void* self, WidgetHandle, const MessageBoxSpec& desc) {
  HeadlessWidgets& m = model(self);
  m.message_boxes.push_back(desc);
  // An answer is used only if the first one waiting is a button number; one meant for another kind
  // of dialog stays for that dialog.
  if (!m.answers.empty() && m.answers.front().kind == DialogAnswer::button_number) {
    int n = m.answers.front().number;
    m.answers.pop_front();
    return n;
  }
  // Nobody answers: the default button is pressed, as Enter would.
  return kMessageBoxButtons[desc.buttons][desc.default_button - 1];
}
bool op_input_dialog(void* self, WidgetHandle, const InputDialogSpec& desc, std::string& text) {
  HeadlessWidgets& m = model(self);
  m.input_dialogs.push_back(desc);
  if (m.answers.empty()) return false;
  DialogAnswer a = m.answers.front();
  // An answer of another kind stays queued and this dialog counts as cancelled, with text
  // unchanged. A cancel answer is used up here.
  if (a.kind != DialogAnswer::text_answer && a.kind != DialogAnswer::cancelled) return false;
  m.answers.pop_front();
  text = a.text;
  return a.kind == DialogAnswer::text_answer;
}
bool op_file_dialog(void* self, WidgetHandle, const FileDialogSpec& desc, std::string& path) {
  HeadlessWidgets& m = model(self);
  m.file_dialogs.push_back(desc);
  if (m.answers.empty()) return false;
  DialogAnswer a = m.answers.front();
  // The same rule as in op_input_dialog, with a file path as the fitting answer.
  if (a.kind != DialogAnswer::file_path && a.kind != DialogAnswer::cancelled) return false;
  m.answers.pop_front();
  path = a.text;
  return a.kind == DialogAnswer::file_path;
}
// The pointer moves over the main window only: controls of extra windows are never under it.
bool op_pointer_over(void* self, WidgetHandle w) {
  HeadlessWidget* h = at(self, w);
  const HeadlessBackend* b = model(self).backend;
  if (!h || !b || !h->shown || h->desc.parent != 0) return false;
  const int x = b->input.pointer_x, y = b->input.pointer_y;
  // The right and bottom edges lie outside: x = 10 with w = 20 covers 10 to 29.
  return x >= h->desc.x && y >= h->desc.y && x < h->desc.x + h->desc.w && y < h->desc.y + h->desc.h;
}

const WidgetOps kOps = {
    op_create, op_destroy, op_place, op_show, op_enable, op_set_read_only, op_set_text, op_get_text,
    op_set_rich_text, op_get_rich_text, op_get_selection, op_set_selection, op_get_check, op_set_check,
    op_list_add, op_list_clear, op_list_count, op_list_line, op_list_selection, op_list_select, op_set_font,
    op_set_colours, op_set_frame, op_set_topmost, op_set_image, op_focus, op_message_box, op_input_dialog,
    op_file_dialog, op_pointer_over,
};

// The extra window that takes the user's input, as the desktop's grab of a modal window
// does: the live one shown last of those still shown. 0: none is open, all windows take it.
WidgetHandle modal_window(HeadlessWidgets& m) {
  WidgetHandle top = 0;
  uint64_t latest = 0;
  for (size_t i = 0; i < m.widgets.size(); ++i) {
    const HeadlessWidget& w = m.widgets[i];
    // The highest stamp wins. If window 2 is shown and then window 5, 5 takes the input; once 5 is
    // hidden or destroyed, 2 takes it again.
    if (w.live && w.shown && is_window_kind(w.desc.kind) && w.shown_at > latest) top = i + 1, latest = w.shown_at;
  }
  return top;
}

// The window a widget lies in (itself for a window; 0 the main window).
WidgetHandle window_of(HeadlessWidgets& m, const HeadlessWidget& w) {
  // The subtraction finds the index, so w must be an element of m.widgets and not a copy.
  return is_window_kind(w.desc.kind) ? WidgetHandle(&w - m.widgets.data()) + 1 : w.desc.parent;
}

// A user can only reach what is shown, enabled, in a shown window that still exists, and
// not below a modal window.
HeadlessWidget* reachable(HeadlessWidgets& m, int32_t item) {
  HeadlessWidget* w = headless_widget_of_item(m, item);
  if (!w || !w->shown || !w->enabled) return nullptr;
  if (w->desc.parent != 0) {
    HeadlessWidget* win = at(&m, w->desc.parent);
    if (!win || !win->shown) return nullptr;  // hidden, or gone
  }
  // Controls of the main window have parent 0, which never equals an open modal window, so they
  // are blocked while one is shown.
  const WidgetHandle modal = modal_window(m);
  if (modal != 0 && window_of(m, *w) != modal) return nullptr;
  return w;
}

}  // namespace

// Destroyed widgets are skipped, so an item number can be used again. If several live widgets
// share one, the earliest made is found.
HeadlessWidget* headless_widget_of_item(HeadlessWidgets& m, int32_t item) {
  for (HeadlessWidget& w : m.widgets)
    if (w.live && w.desc.item == item) return &w;
  return nullptr;
}

// Made on first use and owned by the backend, so the pointers back to the queue and the backend
// stay valid as long as the model is reached through it. The shared_ptr<void> still destroys a
// HeadlessWidgets, as it remembers the type it was made with.
HeadlessWidgets* model_of(HeadlessBackend* h) {
  if (!h->widgets) {
    auto m = std::make_shared<HeadlessWidgets>();
    m->queue = &h->queue;
    m->backend = h;
    h->widgets = m;
  }
  return static_cast<HeadlessWidgets*>(h->widgets.get());
}

HeadlessWidgets* headless_widget_model(Platform& p) {
  HeadlessBackend* h = headless_backend(p);
  return h ? model_of(h) : nullptr;
}

Widgets headless_widgets(Platform& p) {
  HeadlessWidgets* m = headless_widget_model(p);
  return m ? Widgets{m, &kOps} : Widgets{};
}

bool headless_click(HeadlessWidgets& m, int32_t item) {
  HeadlessWidget* w = reachable(m, item);
  if (!w) return false;
  const int32_t k = w->desc.kind;
  if (k == 0 || k == 1 || is_edit_kind(k) || is_list_kind(k)) return false;
  // Kind 5 switches between two states, while kinds 4 and 6 step through the values 0, 1, 2 and
  // back to 0. A radio button checks itself and clears the rest of its group. The state is set
  // before the notification is queued, so the program reads the new one.
  if (k == 5) w->check = w->check == kChecked ? kUnchecked : kChecked;
  if (k == 4 || k == 6) w->check = (w->check + 1) % 3;
  if (k == 7 || k == 8) {
    size_t self = size_t(w - m.widgets.data());
    for (size_t r : radio_group(m, self)) m.widgets[r].check = r == self ? kChecked : kUnchecked;
  }
  notify(m, item, kNotifyClicked);
  return true;
}

// Queues one notification for clearing old text and one for each character: replacing "ab" by
// "xyz" gives four. They are taken only after this returns, so the program sees the finished text
// at each of them. Entering nothing into an empty field succeeds without a notification.
bool headless_enter(HeadlessWidgets& m, int32_t item, const std::string& utf8) {
  HeadlessWidget* w = reachable(m, item);
  if (!w || !(is_edit_kind(w->desc.kind) || is_combo_with_edit(w->desc.kind)) || w->read_only) return false;
  const int32_t code = is_edit_kind(w->desc.kind) ? kNotifyEditChange : kNotifyComboEdit;
  // The old text is selected and typed over, one character at a time.
  if (!w->text.empty()) {
    w->text.clear();
    notify(m, item, code);
  }
  for (size_t i = 0; i < utf8.size();) {
    // Takes a whole UTF-8 character at a time, so that the text never ends inside one.
    size_t n = 1;
    while (i + n < utf8.size() && (uint8_t(utf8[i + n]) & 0xC0) == 0x80) ++n;
    w->text += utf8.substr(i, n);
    i += n;
    notify(m, item, code);
  }
  // The caret goes to the end, counted in characters and not in bytes.
  w->sel_start = w->sel_end = utf8_chars(w->text);
  return true;
}

bool headless_choose(HeadlessWidgets& m, int32_t item, int line) {
  HeadlessWidget* w = reachable(m, item);
  if (!w || !is_list_kind(w->desc.kind) || line < 0 || line >= int(w->lines.size())) return false;
  w->selection = line;
  // Kinds 13 to 15 show the chosen line as their text; kind 12 has only the selection.
  if (w->desc.kind != 12) w->text = w->lines[size_t(line)];
  notify(m, item, kNotifySelection);
  return true;
}

bool headless_check(HeadlessWidgets& m, int32_t item, int32_t state) {
  HeadlessWidget* w = reachable(m, item);
  if (!w) return false;
  const int32_t k = w->desc.kind;
  if (k < 4 || k > 8) return false;
  if (state == kIndeterminate && k != 4 && k != 6) return false;
  // Checking a radio button must also clear its group, which headless_click does. Other cases set
  // the state directly, without stepping through the ones between, and notify even if nothing
  // changed.
  if ((k == 7 || k == 8) && state == kChecked) return headless_click(m, item);
  w->check = state;
  notify(m, item, kNotifyClicked);
  return true;
}

void headless_close_window(HeadlessWidgets& m, int32_t item) {
  HeadlessWidget* w = headless_widget_of_item(m, item);
  if (!w || w->desc.kind != 0) return;
  const WidgetHandle modal = modal_window(m);
  if (modal != 0 && window_of(m, *w) != modal) return;  // a modal window above it
  // Only asks for the close: the window stays as it is until the program acts on the event.
  notify(m, item, kNotifyClose);
}

// ---- the input script ----

namespace {

bool parse_item(const std::string& w, int32_t& out) {
  // At most nine digits, so the largest value, 999999999, fits an int32_t and std::stol cannot
  // throw. Signs and spaces are refused.
  if (w.empty() || w.size() > 9) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  out = int32_t(std::stol(w));
  return true;
}

std::string parse_click(ScriptEvent& ev) {
  if (ev.words.size() != 1 || !parse_item(ev.words[0], ev.v[0])) return "expected click ITEM";
  return "";
}
// The result is dropped: a click on something the user could not reach at that tick does nothing.
void deliver_click(HeadlessBackend& h, const ScriptEvent& ev, void*) { headless_click(*model_of(&h), ev.v[0]); }

std::string parse_enter(ScriptEvent& ev) {
  if (ev.words.size() != 2 || !parse_item(ev.words[0], ev.v[0])) return "expected enter ITEM \"TEXT\"";
  return "";
}
void deliver_enter(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  headless_enter(*model_of(&h), ev.v[0], ev.words[1]);
}

// Only the form is checked here. Whether the line exists is decided on delivery, when the list has
// its contents.
std::string parse_choose(ScriptEvent& ev) {
  if (ev.words.size() != 2 || !parse_item(ev.words[0], ev.v[0]) || !parse_item(ev.words[1], ev.v[1]))
    return "expected choose ITEM LINE";
  return "";
}
void deliver_choose(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  headless_choose(*model_of(&h), ev.v[0], ev.v[1]);
}

std::string parse_check(ScriptEvent& ev) {
  if (ev.words.size() != 2 || !parse_item(ev.words[0], ev.v[0])) return "expected check ITEM on|off|mixed";
  const std::string& s = ev.words[1];
  if (s == "on") ev.v[1] = kChecked;
  else if (s == "off") ev.v[1] = kUnchecked;
  else if (s == "mixed") ev.v[1] = kIndeterminate;
  else return "expected check ITEM on|off|mixed";
  return "";
}
void deliver_check(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  headless_check(*model_of(&h), ev.v[0], ev.v[1]);
}

// answer N | answer text "TEXT" | answer cancel | answer file "PATH"
std::string parse_answer(ScriptEvent& ev) {
  const auto& w = ev.words;
  if (w.size() == 1 && w[0] == "cancel") return ev.v[0] = DialogAnswer::cancelled, "";
  // For "answer 6", v[0] becomes the kind and v[1] the number 6. For text and file the string
  // stays in words[1], where deliver_answer picks it up.
  if (w.size() == 1 && parse_item(w[0], ev.v[1]) && ev.v[1] >= 1 && ev.v[1] <= 7)
    return ev.v[0] = DialogAnswer::button_number, "";
  if (w.size() == 2 && w[0] == "text") return ev.v[0] = DialogAnswer::text_answer, "";
  if (w.size() == 2 && w[0] == "file") return ev.v[0] = DialogAnswer::file_path, "";
  return "expected answer 1..7, answer text \"TEXT\", answer file \"PATH\" or answer cancel";
}
void deliver_answer(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  DialogAnswer a;
  a.kind = DialogAnswer::Kind(ev.v[0]);
  a.number = ev.v[1];
  if (ev.words.size() == 2) a.text = ev.words[1];
  // Answers are used in the order given, and each must be delivered before its dialog opens,
  // because the dialog does not wait for one.
  model_of(&h)->answers.push_back(a);
}

}  // namespace

void register_widget_script_events() {
  // Later calls do nothing, so each word is registered once.
  static bool done = false;
  if (done) return;
  done = true;
  register_script_event({"click", parse_click, deliver_click});
  register_script_event({"enter", parse_enter, deliver_enter});
  register_script_event({"choose", parse_choose, deliver_choose});
  register_script_event({"check", parse_check, deliver_check});
  register_script_event({"answer", parse_answer, deliver_answer});
}

}  // namespace velmo

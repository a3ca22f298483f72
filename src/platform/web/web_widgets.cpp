// Controls and dialogs in the page: the in-memory model of headless runs (the desktop's
// rules: radio groups, check states, list selections) keeps their state, and the page shows
// each one as an HTML element over the canvas. What the user does in the page comes back
// as the model's user actions, which notify the program as the desktop's controls do.
// Message boxes and the input dialog are the page's modal dialogs (the engine waits for the
// answer); answers an input script queued are taken first, as in headless runs.
#include <cstdlib>
#include <string>

#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_widgets.hpp"
#include "platform/web/web_tables.hpp"

extern "C" {
// The state of widget `handle` for the page to show (live 0: it is gone).
void velmo_web_widget(int handle, int item, int live, int kind, int parent, int x, int y, int w, int h, int shown, int enabled,
                      int read_only, int check, int selection, const char* text, const char* lines, int align,
                      int text_rgb, int background_rgb, int font_px, int bold, int italic);
// The page's modal dialogs: the button number; the typed text (malloc'd) or null when
// cancelled.
int velmo_web_message_box_modal(const char* caption, const char* text, int buttons, int icon, int default_button);
char* velmo_web_input_dialog_modal(const char* caption, const char* lines, const char* initial, const char* cancel);
// The page's file dialogs: the chosen file's path on drive C: (malloc'd; null: cancelled).
// Open takes a file from the user's computer onto drive C:; save names a file on drive C:
// that is downloaded when the program closes it.
char* velmo_web_file_dialog_modal(int save, const char* title, const char* name, const char* filters);
}

namespace velmo {
namespace {

const WidgetOps* g_model = nullptr;  // the headless model's operations

HeadlessWidgets& model(void* self) { return *static_cast<HeadlessWidgets*>(self); }

void show(void* self, WidgetHandle handle) {
  HeadlessWidgets& m = model(self);
  if (handle == 0 || handle > m.widgets.size()) return;
  const HeadlessWidget& w = m.widgets[handle - 1];
  std::string lines;
  for (const std::string& l : w.lines) lines += l + '\x1f';
  velmo_web_widget(int(handle), w.desc.item, w.live, w.desc.kind, int(w.desc.parent), w.desc.x, w.desc.y, w.desc.w, w.desc.h,
                   w.shown, w.enabled, w.read_only, w.check, w.selection, w.text.c_str(), lines.c_str(), w.desc.align,
                   int(w.text_rgb), int(w.background_rgb), w.font.height_px, w.font.bold, w.font.italic);
}

// Every radio button of a group changes with one: all of them are shown again.
void show_all(void* self) {
  for (size_t i = 0; i < model(self).widgets.size(); ++i) show(self, WidgetHandle(i + 1));
}

WidgetHandle op_create(void* self, const WidgetSpec& d) {
  const WidgetHandle h = g_model->create(self, d);
  show(self, h);
  return h;
}
void op_destroy(void* self, WidgetHandle w) {
  g_model->destroy(self, w);
  show(self, w);
}
template <auto Op, typename... A>
void then_show(void* self, WidgetHandle w, A... a) {
  (g_model->*Op)(self, w, a...);
  show(self, w);
}
void op_place(void* self, WidgetHandle w, int x, int y, int width, int height) {
  then_show<&WidgetOps::place>(self, w, x, y, width, height);
}
void op_show(void* self, WidgetHandle w, bool on) { then_show<&WidgetOps::show>(self, w, on); }
void op_enable(void* self, WidgetHandle w, bool on) { then_show<&WidgetOps::enable>(self, w, on); }
void op_set_read_only(void* self, WidgetHandle w, bool on) { then_show<&WidgetOps::set_read_only>(self, w, on); }
void op_set_text(void* self, WidgetHandle w, const std::string& t) { then_show<&WidgetOps::set_text, const std::string&>(self, w, t); }
std::string op_get_text(void* self, WidgetHandle w) { return g_model->get_text(self, w); }
void op_set_rich_text(void* self, WidgetHandle w, const std::string& t) {
  then_show<&WidgetOps::set_rich_text, const std::string&>(self, w, t);
}
std::string op_get_rich_text(void* self, WidgetHandle w) { return g_model->get_rich_text(self, w); }
void op_get_selection(void* self, WidgetHandle w, int& start, int& end) { g_model->get_selection(self, w, start, end); }
void op_set_selection(void* self, WidgetHandle w, int start, int end) { g_model->set_selection(self, w, start, end); }
int32_t op_get_check(void* self, WidgetHandle w) { return g_model->get_check(self, w); }
void op_set_check(void* self, WidgetHandle w, int32_t state) {
  g_model->set_check(self, w, state);
  show_all(self);
}
void op_list_add(void* self, WidgetHandle w, const std::string& l) { then_show<&WidgetOps::list_add, const std::string&>(self, w, l); }
void op_list_clear(void* self, WidgetHandle w) { then_show<&WidgetOps::list_clear>(self, w); }
int op_list_count(void* self, WidgetHandle w) { return g_model->list_count(self, w); }
std::string op_list_line(void* self, WidgetHandle w, int i) { return g_model->list_line(self, w, i); }
int op_list_selection(void* self, WidgetHandle w) { return g_model->list_selection(self, w); }
void op_list_select(void* self, WidgetHandle w, int i) { then_show<&WidgetOps::list_select>(self, w, i); }
void op_set_font(void* self, WidgetHandle w, const WidgetFont& f) { then_show<&WidgetOps::set_font, const WidgetFont&>(self, w, f); }
void op_set_colours(void* self, WidgetHandle w, uint32_t t, uint32_t b) { then_show<&WidgetOps::set_colours>(self, w, t, b); }
void op_set_frame(void* self, WidgetHandle w, bool frame, bool caption) { then_show<&WidgetOps::set_frame>(self, w, frame, caption); }
void op_set_topmost(void* self, WidgetHandle w, bool on) { g_model->set_topmost(self, w, on); }
void op_set_image(void* self, WidgetHandle w, const uint32_t* argb, int width, int height) {
  g_model->set_image(self, w, argb, width, height);
}
void op_focus(void* self, WidgetHandle w) { g_model->focus(self, w); }

int op_message_box(void* self, WidgetHandle owner, const MessageBoxSpec& d) {
  HeadlessWidgets& m = model(self);
  if (!m.answers.empty()) return g_model->message_box(self, owner, d);
  m.message_boxes.push_back(d);
  return velmo_web_message_box_modal(d.caption.c_str(), d.text.c_str(), d.buttons, d.icon, d.default_button);
}
bool op_input_dialog(void* self, WidgetHandle owner, const InputDialogSpec& d, std::string& text) {
  HeadlessWidgets& m = model(self);
  if (!m.answers.empty()) return g_model->input_dialog(self, owner, d, text);
  m.input_dialogs.push_back(d);
  const std::string lines = d.line1 + '\n' + d.line2 + '\n' + d.line3;
  char* answer = velmo_web_input_dialog_modal(d.caption.c_str(), lines.c_str(), d.initial.c_str(), d.cancel_label.c_str());
  if (!answer) return false;
  text = answer;
  std::free(answer);
  return true;
}
bool op_file_dialog(void* self, WidgetHandle owner, const FileDialogSpec& d, std::string& path) {
  HeadlessWidgets& m = model(self);
  if (!m.answers.empty()) return g_model->file_dialog(self, owner, d, path);
  m.file_dialogs.push_back(d);
  std::string filters;
  for (const FileFilter& f : d.filters) filters += f.description + '\x1f' + f.pattern + '\x1e';
  char* answer = velmo_web_file_dialog_modal(d.save, d.title.c_str(), d.name.c_str(), filters.c_str());
  if (!answer) return false;
  path = answer;
  std::free(answer);
  return !path.empty();
}
bool op_pointer_over(void* self, WidgetHandle w) { return g_model->pointer_over(self, w); }

const WidgetOps kOps = {op_create,        op_destroy,       op_place,          op_show,          op_enable,
                        op_set_read_only, op_set_text,      op_get_text,       op_set_rich_text, op_get_rich_text,
                        op_get_selection, op_set_selection, op_get_check,      op_set_check,     op_list_add,
                        op_list_clear,    op_list_count,    op_list_line,      op_list_selection, op_list_select,
                        op_set_font,      op_set_colours,   op_set_frame,      op_set_topmost,   op_set_image,
                        op_focus,         op_message_box,   op_input_dialog,   op_file_dialog,   op_pointer_over};

}  // namespace

Widgets web_widgets(Platform& p) {
  const Widgets model = headless_widgets(p);
  if (!model.ops) return model;
  g_model = model.ops;
  return Widgets{model.self, &kOps, false};
}

void web_widget_action(Platform& p, int action, int32_t item, int32_t value, const std::string& text) {
  HeadlessWidgets* m = headless_widget_model(p);
  if (!m) return;
  switch (action) {
    case kWebClick: headless_click(*m, item); break;
    case kWebEnter:
      // The page's edit already holds the text: the model takes it with one notification.
      if (HeadlessWidget* w = headless_widget_of_item(*m, item); w && w->shown && w->enabled && !w->read_only) {
        w->text = text;
        if (m->queue) m->queue->push_back(PlatformEvent{EventKind::control, item, w->desc.kind == 9 || w->desc.kind == 10 || w->desc.kind == 19 ? kNotifyEditChange : kNotifyComboEdit});
      }
      break;
    case kWebChoose: headless_choose(*m, item, value); break;
    case kWebCheck: headless_check(*m, item, value); break;
    case kWebCloseWindow: headless_close_window(*m, item); break;
    default: return;
  }
  show_all(m);
}

}  // namespace velmo

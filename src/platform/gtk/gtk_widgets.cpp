// Controls, extra windows and dialogs as GTK 3 widgets. Controls sit at pixel positions in
// a GtkFixed: the main window's controls layer or an extra window's own. What the user does
// comes back to the engine as control notifications; what the engine does to a widget
// raises none (the `engine_change` guard).
#include "platform/gtk/gtk_widgets.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.hpp"

namespace velmo {
namespace {

// One control or extra window. Its address is the WidgetHandle given to the engine and is also
// kept by the signal handlers, so an item must not move, or be freed before its widgets are
// destroyed. `fixed` is set just for kinds 0 and 1, and the operations use it as their test for a
// window.
struct GtkItem {
  int32_t item = 0, kind = 0;
  GtkWidget* outer = nullptr;  // what is placed: the widget, or its scrolled window
  GtkWidget* inner = nullptr;  // what holds the text, the state, the lines
  GtkWidget* fixed = nullptr;  // windows: where their controls go
  GtkWidget* none_radio = nullptr;  // a group's hidden member, active when no button is
  GtkCssProvider* css = nullptr;
  GdkPixbuf* image = nullptr;
  int32_t check = 0;  // three-state buttons keep their state here
  std::string font_css, colour_css;
  GtkItem* owner_window = nullptr;
};

// Items are held by pointer so that growing or erasing the vector leaves their addresses alone.
// `engine_change` is a counter and not a flag because guarded calls nest, as when op_get_rich_text
// calls op_get_text.
struct GtkWidgetsState {
  Platform* platform = nullptr;
  int engine_change = 0;  // > 0 while the engine changes widgets: no notifications
  std::vector<std::unique_ptr<GtkItem>> items;
  GtkItem* last_radio = nullptr;  // the group a continuing radio button joins
};

GtkWidgetsState& st(void* self) { return *static_cast<GtkWidgetsState*>(self); }
GtkItem* it(WidgetHandle w) { return reinterpret_cast<GtkItem*>(w); }

// Holds notifications back for the length of a scope. GTK emits signals such as "changed" and
// "clicked" from its setters too, and without the counter these would reach the engine as if the
// user had acted.
struct Guard {
  GtkWidgetsState& s;
  explicit Guard(GtkWidgetsState& s_) : s(s_) { ++s.engine_change; }
  ~Guard() { --s.engine_change; }
};

// Handler data, allocated for each connection by connect and deleted by free_signal. It owns
// neither of the two objects it points to.
struct Signal {
  GtkWidgetsState* s;
  GtkItem* item;
};

// Events raised while a Guard is alive are dropped, not kept for later. The codes passed here are
// 0 for a click, 1 for a selection or double click, 5 for an edited combo entry, 0x100 for focus
// and 0x300 for edited text.
void notify(GtkWidgetsState& s, GtkItem& i, int32_t code) {
  if (s.engine_change > 0) return;
  gtk_platform_post(*s.platform, PlatformEvent{EventKind::control, i.item, code});
}

bool is_edit(int32_t k) { return k == 9 || k == 10 || k == 19; }
bool is_text_view(int32_t k) { return k == 10 || k == 19; }
// Kinds 13 and 15 have a text entry and 14 has none, so combo_entry may be used on the first two
// only.
bool is_combo(int32_t k) { return k >= 13 && k <= 15; }
bool is_radio(int32_t k) { return k == 7 || k == 8; }

// A zero handle, or one that names a control and not a window, gives the main window.
GtkWindow* window_of(GtkWidgetsState& s, WidgetHandle owner) {
  if (owner && it(owner)->fixed) return GTK_WINDOW(it(owner)->outer);
  return GTK_WINDOW(gtk_platform_main_window(*s.platform));
}

// ---- signals ----

void on_clicked(GtkWidget*, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  GtkItem& i = *sig->item;
  if (sig->s->engine_change > 0) return;
  // GTK has already flipped the active flag when this runs, so both flags are set again from
  // i.check. A click on a checked button (1) gives 2, inactive and inconsistent; the next click
  // gives 0, with both flags off.
  if (i.kind == 4 || i.kind == 6) {
    // Three states in turn: unchecked, checked, mixed.
    i.check = (i.check + 1) % 3;
    // Setting the active flag emits "clicked" again when the flag changes, and the guard makes
    // that nested call return at once. It ends with this block, so the notify below still goes
    // out.
    Guard g(*sig->s);
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(i.inner), i.check == 2);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(i.inner), i.check == 1);
  }
  // Choosing a radio button also emits "clicked" on the one that loses the mark. Only the button
  // that is now active reports, so one choice gives one event.
  if (is_radio(i.kind) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(i.inner))) return;
  notify(*sig->s, i, 0);
}
// Serves entries, text buffers and the entries inside combos alike, since their "changed" signals
// pass nothing but the instance. The kind decides which of the two codes is sent.
void on_edit_changed(gpointer, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  notify(*sig->s, *sig->item, is_combo(sig->item->kind) ? 5 : 0x300);
}
void on_selection_changed(gpointer, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  notify(*sig->s, *sig->item, 1);
}
// Returning FALSE lets GTK's own focus handling run afterwards; TRUE would stop it.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  notify(*sig->s, *sig->item, 0x100);
  return FALSE;
}
// GDK sends the second plain press before the double press, so a double click arrives as codes 0,
// 0 and 1.
gboolean on_label_press(GtkWidget*, GdkEventButton* e, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  notify(*sig->s, *sig->item, e->type == GDK_2BUTTON_PRESS ? 1 : 0);
  return FALSE;
}
// TRUE stops GTK from destroying the window, whose item and handle stay in use until op_destroy.
// The event is posted directly and not through notify, so a Guard does not hold it back. Kind 1
// swallows the request without an event.
gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  if (sig->item->kind == 0) gtk_platform_post(*sig->s->platform, PlatformEvent{EventKind::control, sig->item->item, -1});
  return TRUE;  // the engine decides
}
// Stretches the picture over the whole widget. Without an image it returns FALSE and leaves the
// drawing to GTK.
gboolean on_picture_draw(GtkWidget* w, cairo_t* cr, gpointer p) {
  auto* sig = static_cast<Signal*>(p);
  GdkPixbuf* pix = sig->item->image;
  if (!pix) return FALSE;
  double sw = gtk_widget_get_allocated_width(w), sh = gtk_widget_get_allocated_height(w);
  // The scale is set before the source, so that the image is scaled with it: 160 pixels in a
  // widget 320 wide are drawn at factor 2. The nearest filter keeps the pixel edges sharp.
  cairo_scale(cr, sw / gdk_pixbuf_get_width(pix), sh / gdk_pixbuf_get_height(pix));
  gdk_cairo_set_source_pixbuf(cr, pix, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  return TRUE;
}

// GLib calls this when the connection goes away, which includes the destruction of the instance.
void free_signal(gpointer p, GClosure*) { delete static_cast<Signal*>(p); }

// `instance` may differ from the item's widget, as with a text buffer or a tree selection.
// G_CALLBACK drops the type of `f`, so the compiler cannot check it: the handler's parameters must
// match the signal's, with the Signal last.
template <class F>
void connect(GtkWidgetsState& s, GtkItem& i, gpointer instance, const char* name, F f) {
  g_signal_connect_data(instance, name, G_CALLBACK(f), new Signal{&s, &i}, free_signal, GConnectFlags(0));
}

// ---- creating ----

GtkWidget* scrolled(GtkWidget* child, bool horizontal) {
  // Without horizontal scrolling the child has to fit the width, which suits the wrapping text
  // views; lists scroll both ways. The child is shown here because op_show acts on the outer
  // widget alone.
  GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), horizontal ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(sw), child);
  gtk_widget_show(child);
  return sw;
}

GtkWidget* list_view() {
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference to the store, so dropping this one makes the store live
  // exactly as long as the view needs it.
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  GtkCellRenderer* r = gtk_cell_renderer_text_new();
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "", r, "text", 0, nullptr);
  return view;
}

void make_control(GtkWidgetsState& s, GtkItem& i, const WidgetSpec& desc) {
  switch (desc.kind) {
    case 2:
    case 3:
      i.inner = i.outer = gtk_button_new_with_label("");
      if (desc.kind == 3) {
        // A widget must be able to be the default before op_show can grab the default for it.
        gtk_widget_set_can_default(i.outer, TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(i.outer), "suggested-action");
      }
      connect(s, i, i.inner, "clicked", on_clicked);
      break;
    case 4:
      i.inner = i.outer = gtk_toggle_button_new();
      connect(s, i, i.inner, "clicked", on_clicked);
      break;
    case 5:
    case 6:
      i.inner = i.outer = gtk_check_button_new_with_label("");
      connect(s, i, i.inner, "clicked", on_clicked);
      break;
    case 7:
    case 8: {
      // Each group has a hidden member that is active while no button is, so that a
      // program can uncheck every button as it can on other desktops.
      GtkItem* join = desc.kind == 7 && s.last_radio && s.last_radio->owner_window == i.owner_window ? s.last_radio : nullptr;
      // Kind 8 starts a group, and kind 7 joins the group of the last radio button made if both
      // have the same owner window. The kinds 8, 7, 7, 8 thus give two groups, the first with
      // three visible buttons and one hidden member.
      GtkWidget* none = join ? join->none_radio : gtk_radio_button_new(nullptr);
      // The hidden member is put in no container, so nothing else would take over its floating
      // reference.
      if (!join) g_object_ref_sink(none);
      i.none_radio = none;
      i.inner = i.outer = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(none), "");
      // This makes the new button start unchecked. It also clears a mark set earlier in the group,
      // so a button should be checked after the whole group has been made.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none), TRUE);
      connect(s, i, i.inner, "clicked", on_clicked);
      s.last_radio = &i;
      break;
    }
    case 9:
      i.inner = i.outer = gtk_entry_new();
      // Enter in the entry presses the window's default button, the kind 3 button that op_show
      // made the default.
      gtk_entry_set_activates_default(GTK_ENTRY(i.inner), TRUE);
      connect(s, i, i.inner, "changed", on_edit_changed);
      break;
    case 10:
    case 19: {
      i.inner = gtk_text_view_new();
      gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(i.inner), GTK_WRAP_WORD_CHAR);
      i.outer = scrolled(i.inner, false);
      // The text belongs to the buffer, and it is the buffer that emits "changed", not the view.
      connect(s, i, gtk_text_view_get_buffer(GTK_TEXT_VIEW(i.inner)), "changed", on_edit_changed);
      break;
    }
    case 11:
      i.inner = i.outer = gtk_frame_new("");
      break;
    case 12:
      i.inner = list_view();
      i.outer = scrolled(i.inner, true);
      connect(s, i, gtk_tree_view_get_selection(GTK_TREE_VIEW(i.inner)), "changed", on_selection_changed);
      break;
    case 13:
    case 15:
      // Two signals are connected: the combo's own reports a chosen line as code 1, and its
      // entry's reports edited text as code 5. Choosing a line also rewrites the entry, so one
      // choice can raise both.
      i.inner = i.outer = gtk_combo_box_text_new_with_entry();
      connect(s, i, i.inner, "changed", on_selection_changed);
      connect(s, i, gtk_bin_get_child(GTK_BIN(i.inner)), "changed", on_edit_changed);
      break;
    case 14:
      i.inner = i.outer = gtk_combo_box_text_new();
      connect(s, i, i.inner, "changed", on_selection_changed);
      break;
    case 16: {
      i.inner = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(i.inner), desc.align == 1 ? 0.5f : desc.align == 2 ? 1.0f : 0.0f);
      gtk_label_set_yalign(GTK_LABEL(i.inner), 0.0f);
      gtk_label_set_line_wrap(GTK_LABEL(i.inner), TRUE);
      // A label has no input window of its own, so the event box around it receives the button
      // presses. The image and picture kinds below are wrapped for the same reason.
      i.outer = gtk_event_box_new();
      gtk_container_add(GTK_CONTAINER(i.outer), i.inner);
      gtk_widget_show(i.inner);
      connect(s, i, i.outer, "button-press-event", on_label_press);
      break;
    }
    case 17:
      i.inner = gtk_image_new();
      i.outer = gtk_event_box_new();
      gtk_container_add(GTK_CONTAINER(i.outer), i.inner);
      gtk_widget_show(i.inner);
      connect(s, i, i.outer, "button-press-event", on_label_press);
      break;
    default:  // 18, a picture the engine draws
      i.inner = gtk_drawing_area_new();
      i.outer = gtk_event_box_new();
      gtk_container_add(GTK_CONTAINER(i.outer), i.inner);
      gtk_widget_show(i.inner);
      connect(s, i, i.inner, "draw", on_picture_draw);
      connect(s, i, i.outer, "button-press-event", on_label_press);
      break;
  }
  if (desc.kind != 11 && desc.kind < 16) connect(s, i, i.inner, "focus-in-event", on_focus_in);
}

// Tab goes through a window's controls in the order they were made, not by position.
void set_focus_chain(GtkWidgetsState& s, GtkWidget* layer) {
  // The chain is rebuilt from `items`, whose order is the order of creation. Only direct children
  // of this layer are taken, so the controls of other windows stay out. GTK copies the list, which
  // is why it can be freed here.
  GList* chain = nullptr;
  for (const auto& p : s.items)
    if (p && p->outer && gtk_widget_get_parent(p->outer) == layer) chain = g_list_append(chain, p->outer);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(layer), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

// Makes the widget hidden and with empty text; op_show and op_set_text follow from the engine. The
// returned handle is valid until op_destroy, and 0 means that there was no layer to put the
// control in.
WidgetHandle op_create(void* self, const WidgetSpec& desc) {
  GtkWidgetsState& s = st(self);
  Guard guard(s);
  auto owned = std::make_unique<GtkItem>();
  GtkItem& i = *owned;
  // The item goes into the list before its widget is made. `i` stays valid after the move, since
  // only the owning pointer moves and not the item.
  s.items.push_back(std::move(owned));
  i.item = desc.item;
  i.kind = desc.kind;
  if (desc.kind == 0 || desc.kind == 1) {
    i.outer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(i.outer), window_of(s, desc.parent));
    gtk_window_set_modal(GTK_WINDOW(i.outer), TRUE);
    // Kind 1 gets no close button, which fits on_window_delete, where it sends no event.
    gtk_window_set_deletable(GTK_WINDOW(i.outer), desc.kind == 0);
    gtk_window_set_title(GTK_WINDOW(i.outer), "");
    gtk_window_move(GTK_WINDOW(i.outer), desc.x, desc.y);
    gtk_window_set_default_size(GTK_WINDOW(i.outer), std::max(1, desc.w), std::max(1, desc.h));
    i.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(i.outer), i.fixed);
    gtk_widget_show(i.fixed);
    // A window is its own inner widget, so that code working on `inner`, such as the style and
    // focus calls, needs no special case.
    i.inner = i.outer;
    connect(s, i, i.outer, "delete-event", on_window_delete);
  } else {
    GtkWidget* layer = desc.parent ? it(desc.parent)->fixed : static_cast<GtkWidget*>(gtk_platform_controls_layer(*s.platform));
    // A parent that is not a window has no `fixed`. Nothing has been created yet, so removing the
    // item just added is the whole cleanup.
    if (!layer) {
      s.items.pop_back();
      return 0;
    }
    // Must be set before make_control, which compares owner windows to decide whether a radio
    // button joins a group.
    i.owner_window = desc.parent ? it(desc.parent) : nullptr;
    make_control(s, i, desc);
    gtk_widget_set_size_request(i.outer, std::max(1, desc.w), std::max(1, desc.h));
    gtk_fixed_put(GTK_FIXED(layer), i.outer, desc.x, desc.y);
    // Has to come after gtk_fixed_put, because the chain is picked by each widget's parent.
    set_focus_chain(s, layer);
  }
  // Every item gets a provider of its own, so its font and colours can be replaced without
  // touching other widgets.
  i.css = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(i.inner), GTK_STYLE_PROVIDER(i.css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // A provider added to one style context does not apply to the widget's children or parent, so a
  // separate outer widget needs it as well.
  if (i.inner != i.outer)
    gtk_style_context_add_provider(gtk_widget_get_style_context(i.outer), GTK_STYLE_PROVIDER(i.css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return reinterpret_cast<WidgetHandle>(&i);
}

// The handle is invalid after this call. The guard keeps signals emitted during the teardown from
// reaching the engine.
void op_destroy(void* self, WidgetHandle w) {
  GtkWidgetsState& s = st(self);
  Guard guard(s);
  GtkItem* i = it(w);
  // Without this a later kind 7 button would look for its group through a freed item.
  if (s.last_radio == i) s.last_radio = nullptr;
  // The widget goes first: its handlers point to the item, which must still exist while GTK takes
  // the widget apart.
  if (i->outer) gtk_widget_destroy(i->outer);
  if (i->css) g_object_unref(i->css);
  if (i->image) g_object_unref(i->image);
  for (auto& p : s.items)
    if (p.get() == i) {
      p.reset();
      break;
    }
  std::erase_if(s.items, [](const std::unique_ptr<GtkItem>& p) { return !p; });
}

// Coordinates are screen positions for a window and positions in the layer for a control. Sizes
// are raised to at least 1, because GTK refuses to resize a window to 0.
void op_place(void* self, WidgetHandle w, int x, int y, int width, int height) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->fixed) {
    gtk_window_move(GTK_WINDOW(i->outer), x, y);
    gtk_window_resize(GTK_WINDOW(i->outer), std::max(1, width), std::max(1, height));
    return;
  }
  gtk_widget_set_size_request(i->outer, std::max(1, width), std::max(1, height));
  GtkWidget* parent = gtk_widget_get_parent(i->outer);
  if (parent && GTK_IS_FIXED(parent)) gtk_fixed_move(GTK_FIXED(parent), i->outer, x, y);
}

// Only the outer widget is switched; an inner one was shown when it was made and follows its
// container.
void op_show(void* self, WidgetHandle w, bool shown) {
  Guard guard(st(self));
  if (shown) gtk_widget_show(it(w)->outer);
  else gtk_widget_hide(it(w)->outer);
  // Enter in the window presses its default button.
  if (shown && it(w)->kind == 3) gtk_widget_grab_default(it(w)->outer);
}

// Handle 0 stands for the main window. Windows are left as they are, so only controls change, and
// a scrolled control passes the state on to its inner widget.
void op_enable(void* self, WidgetHandle w, bool enabled) {
  Guard guard(st(self));
  GtkWidget* widget = w ? it(w)->outer : static_cast<GtkWidget*>(gtk_platform_main_window(*st(self).platform));
  // A window made modal keeps its owner from taking input; disabling the owner's whole
  // window would grey out its controls, which the desktop does not do for an owner.
  if (!w || it(w)->fixed) return;
  gtk_widget_set_sensitive(widget, enabled);
}

void op_set_read_only(void* self, WidgetHandle w, bool ro) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  // A text view does not implement GtkEditable and needs its own call. Kinds whose inner widget is
  // neither are left alone.
  if (is_text_view(i->kind)) gtk_text_view_set_editable(GTK_TEXT_VIEW(i->inner), !ro);
  else if (GTK_IS_EDITABLE(i->inner)) gtk_editable_set_editable(GTK_EDITABLE(i->inner), !ro);
}

GtkEntry* combo_entry(GtkItem* i) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(i->inner))); }

// Kinds that are not listed ignore the text. The guard matters most for entries, text views and
// combos, whose setters emit "changed" just as typing does.
void op_set_text(void* self, WidgetHandle w, const std::string& t) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  switch (i->kind) {
    case 0: case 1: gtk_window_set_title(GTK_WINDOW(i->outer), t.c_str()); break;
    case 2: case 3: case 5: case 6: case 7: case 8: gtk_button_set_label(GTK_BUTTON(i->inner), t.c_str()); break;
    // The face of kind 4 carries the picture set by op_set_image, so the text becomes its tooltip.
    // op_get_text does not read it back and returns an empty string.
    case 4: gtk_widget_set_tooltip_text(i->inner, t.c_str()); break;
    case 9: gtk_entry_set_text(GTK_ENTRY(i->inner), t.c_str()); break;
    case 10: case 19: gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(i->inner)), t.c_str(), -1); break;
    case 11: gtk_frame_set_label(GTK_FRAME(i->inner), t.c_str()); break;
    case 13: case 15: gtk_entry_set_text(combo_entry(i), t.c_str()); break;
    case 16: gtk_label_set_text(GTK_LABEL(i->inner), t.c_str()); break;
    default: break;
  }
}

// Null titles and labels come back as empty strings, since a std::string must not be built from a
// null pointer. Kinds without text also give an empty string.
std::string op_get_text(void* self, WidgetHandle w) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  switch (i->kind) {
    case 0: case 1: { const char* t = gtk_window_get_title(GTK_WINDOW(i->outer)); return t ? t : ""; }
    case 2: case 3: case 5: case 6: case 7: case 8: { const char* t = gtk_button_get_label(GTK_BUTTON(i->inner)); return t ? t : ""; }
    case 9: return gtk_entry_get_text(GTK_ENTRY(i->inner));
    case 10: case 19: {
      GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(i->inner));
      GtkTextIter a, z;
      gtk_text_buffer_get_bounds(b, &a, &z);
      // Unlike the entry and label getters, this returns a new allocation that the caller must
      // free, hence the copy into `out`.
      char* t = gtk_text_buffer_get_text(b, &a, &z, FALSE);
      std::string out = t;
      g_free(t);
      return out;
    }
    case 11: { const char* t = gtk_frame_get_label(GTK_FRAME(i->inner)); return t ? t : ""; }
    case 13: case 15: return gtk_entry_get_text(combo_entry(i));
    case 16: return gtk_label_get_text(GTK_LABEL(i->inner));
    default: return "";
  }
}

void op_set_rich_text(void* self, WidgetHandle w, const std::string& rtf) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->kind != 19) return;
  rich_text_to_buffer(rtf, gtk_text_view_get_buffer(GTK_TEXT_VIEW(i->inner)));
}
// Kinds other than 19 fall back to their plain text.
std::string op_get_rich_text(void* self, WidgetHandle w) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->kind != 19) return op_get_text(self, w);
  return rich_text_from_buffer(gtk_text_view_get_buffer(GTK_TEXT_VIEW(i->inner)));
}

// Positions count characters, not bytes. Without a selection both ends are the caret position, and
// kinds without editable text give 0 and 0.
void op_get_selection(void* self, WidgetHandle w, int& a, int& b) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  a = b = 0;
  if (is_text_view(i->kind)) {
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(i->inner));
    GtkTextIter s, e;
    gtk_text_buffer_get_selection_bounds(buf, &s, &e);
    a = gtk_text_iter_get_offset(&s), b = gtk_text_iter_get_offset(&e);
  } else if (i->kind == 9 || i->kind == 13 || i->kind == 15) {
    GtkEditable* ed = i->kind == 9 ? GTK_EDITABLE(i->inner) : GTK_EDITABLE(combo_entry(i));
    // The editable call fails when nothing is selected, so the caret is read instead: a caret
    // after three characters gives 3 and 3. A text buffer needs no such step, as its two iterators
    // then both stand at the caret.
    if (!gtk_editable_get_selection_bounds(ed, &a, &b)) a = b = gtk_editable_get_position(ed);
  }
}
void op_set_selection(void* self, WidgetHandle w, int a, int b) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (is_text_view(i->kind)) {
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(i->inner));
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(buf, &s, a);
    gtk_text_buffer_get_iter_at_offset(buf, &e, b);
    // The first iterator receives the caret and the second the anchor, so the caret ends up at b,
    // as it does for entries. The range 0 to -1 selects the whole text in both cases.
    gtk_text_buffer_select_range(buf, &e, &s);
  } else if (i->kind == 9 || i->kind == 13 || i->kind == 15) {
    GtkEditable* ed = i->kind == 9 ? GTK_EDITABLE(i->inner) : GTK_EDITABLE(combo_entry(i));
    gtk_editable_select_region(ed, a, b);
  }
}

// Three-state buttons answer from i->check, because the active flag alone cannot tell mixed (2)
// from unchecked (0). Kinds that are not toggle buttons give 0.
int32_t op_get_check(void* self, WidgetHandle w) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (!GTK_IS_TOGGLE_BUTTON(i->inner)) return 0;
  if (i->kind == 4 || i->kind == 6) return i->check;
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(i->inner)) ? 1 : 0;
}
// Takes 0 for unchecked, 1 for checked and 2 for mixed. Mixed is shown as inactive plus
// inconsistent, the same pair that on_clicked sets, so later clicks continue from the right state.
void op_set_check(void* self, WidgetHandle w, int32_t state) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (!GTK_IS_TOGGLE_BUTTON(i->inner)) return;
  i->check = state;
  gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(i->inner), state == 2);
  if (is_radio(i->kind) && state != 1) {
    // GTK does not let the active member of a radio group simply be switched off, so the hidden
    // member is activated in its place. The test is needed because doing so for an inactive button
    // would clear the mark of another one in the group.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(i->inner)))
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(i->none_radio), TRUE);
    return;
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(i->inner), state == 1);
}

// Valid for kind 12 only, whose model is the list store made in list_view.
GtkListStore* store_of(GtkItem* i) {
  return GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(i->inner)));
}

void op_list_add(void* self, WidgetHandle w, const std::string& line) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->kind == 12) {
    GtkTreeIter row;
    gtk_list_store_append(store_of(i), &row);
    // The arguments are pairs of column and value, ended by -1. The store copies the string.
    gtk_list_store_set(store_of(i), &row, 0, line.c_str(), -1);
  } else if (is_combo(i->kind)) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(i->inner), line.c_str());
  }
}
void op_list_clear(void* self, WidgetHandle w) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->kind == 12) gtk_list_store_clear(store_of(i));
  else if (is_combo(i->kind)) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(i->inner));
    // Removing the lines leaves typed text in the entry, so it is emptied separately. Kind 14 has
    // no entry to empty.
    if (i->kind != 14) gtk_entry_set_text(combo_entry(i), "");
  }
}
// A null parent iterator counts the top-level rows, which in these flat models are the lines.
// Kinds without a list give 0.
int op_list_count(void* self, WidgetHandle w) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  GtkTreeModel* m = i->kind == 12 ? gtk_tree_view_get_model(GTK_TREE_VIEW(i->inner))
                    : is_combo(i->kind) ? gtk_combo_box_get_model(GTK_COMBO_BOX(i->inner)) : nullptr;
  return m ? gtk_tree_model_iter_n_children(m, nullptr) : 0;
}
std::string op_list_line(void* self, WidgetHandle w, int index) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  GtkTreeModel* m = i->kind == 12 ? gtk_tree_view_get_model(GTK_TREE_VIEW(i->inner))
                    : is_combo(i->kind) ? gtk_combo_box_get_model(GTK_COMBO_BOX(i->inner)) : nullptr;
  GtkTreeIter row;
  // A missing model and an index out of range both give an empty string, so the caller need not
  // check the count first.
  if (!m || index < 0 || !gtk_tree_model_iter_nth_child(m, &row, nullptr, index)) return "";
  gchar* t = nullptr;
  // Column 0 holds the text in list_view's store and in a GtkComboBoxText alike. The string
  // returned is a copy that must be freed.
  gtk_tree_model_get(m, &row, 0, &t, -1);
  std::string out = t ? t : "";
  g_free(t);
  return out;
}
// Gives the zero-based line, or -1 when nothing is selected or the kind has no list.
int op_list_selection(void* self, WidgetHandle w) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->kind == 12) {
    GtkTreeModel* m = nullptr;
    GtkTreeIter row;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(i->inner)), &m, &row)) return -1;
    GtkTreePath* path = gtk_tree_model_get_path(m, &row);
    // The list is flat, so a row's path has a single index, which is the line number. It points
    // into the path and has to be read before the path is freed.
    int n = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return n;
  }
  if (is_combo(i->kind)) return gtk_combo_box_get_active(GTK_COMBO_BOX(i->inner));
  return -1;
}
// A negative index clears the selection in a list, and -1 does the same for a combo.
void op_list_select(void* self, WidgetHandle w, int index) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->kind == 12) {
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(i->inner));
    if (index < 0) return gtk_tree_selection_unselect_all(sel);
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(sel, path);
    gtk_tree_path_free(path);
  } else if (is_combo(i->kind)) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(i->inner), index);
  }
}

// Loading replaces what the provider held before, so font and colours are kept as two strings and
// loaded together. Otherwise setting one would lose the other. The null error argument means that
// rules GTK cannot parse are skipped without a report.
void apply_css(GtkItem* i) {
  std::string css = "* {" + i->font_css + i->colour_css + "}";
  gtk_css_provider_load_from_data(i->css, css.c_str(), -1, nullptr);
}

// The CSS size is three quarters of the given height, in whole pixels: 16 gives 12, and 1 would
// give 0 and is raised to 1.
void op_set_font(void* self, WidgetHandle w, const WidgetFont& f) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  char buf[256];
  // The family goes through fontconfig, which takes the metric twins of the classic faces.
  std::snprintf(buf, sizeof buf, "font-family: \"%s\"; font-size: %dpx; font-weight: %s; font-style: %s; "
                "text-decoration-line: %s;", f.family.c_str(), std::max(1, f.height_px * 3 / 4),
                f.bold ? "bold" : "normal", f.italic ? "italic" : "normal",
                f.underline && f.strikeout ? "underline line-through" : f.underline ? "underline"
                : f.strikeout ? "line-through" : "none");
  i->font_css = buf;
  apply_css(i);
}

// Red is in the lowest byte, the reverse of CSS order, so 0x0000FF comes out as #ff0000. The
// background image is turned off because a theme may paint one over the plain colour.
void op_set_colours(void* self, WidgetHandle w, uint32_t fg, uint32_t bg) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  // Programs give colours as red + 256 green + 65536 blue.
  char buf[128];
  std::snprintf(buf, sizeof buf, "color: #%02x%02x%02x; background-color: #%02x%02x%02x; background-image: none;",
                fg & 0xFF, (fg >> 8) & 0xFF, (fg >> 16) & 0xFF, bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF);
  // Two sets of default colours apply. Entries, text views, lists and combos count black on FFFFFF
  // as the default, the other kinds black on F0F0F0. A default pair clears the CSS, so the theme's
  // colours return; black on FFFFFF for a label is therefore applied as a real choice.
  bool window_colours = is_edit(i->kind) || (i->kind >= 12 && i->kind <= 15);
  // Buttons keep the desktop's face unless the program chose another.
  i->colour_css = buf;
  if (!window_colours && bg == 0xF0F0F0 && fg == 0) i->colour_css.clear();
  if (window_colours && bg == 0xFFFFFF && fg == 0) i->colour_css.clear();
  apply_css(i);
}

// A window keeps its decoration if either flag is set. For controls only `frame` counts, and kinds
// that are neither scrolled nor entries ignore both.
void op_set_frame(void* self, WidgetHandle w, bool frame, bool caption) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  if (i->fixed) gtk_window_set_decorated(GTK_WINDOW(i->outer), frame || caption);
  else if (GTK_IS_SCROLLED_WINDOW(i->outer))
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(i->outer), frame ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
  else if (GTK_IS_ENTRY(i->inner)) gtk_entry_set_has_frame(GTK_ENTRY(i->inner), frame);
}

void op_set_topmost(void* self, WidgetHandle w, bool on) {
  Guard guard(st(self));
  if (it(w)->fixed) gtk_window_set_keep_above(GTK_WINDOW(it(w)->outer), on);
}

// `argb` must hold width times height values, row after row without padding. The pixels are
// copied, so the caller may release them afterwards.
void op_set_image(void* self, WidgetHandle w, const uint32_t* argb, int width, int height) {
  Guard guard(st(self));
  GtkItem* i = it(w);
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* px = gdk_pixbuf_get_pixels(pix);
  // A pixbuf row may be longer than four bytes per pixel, so rows are stepped by the stride and
  // not by the width.
  const int stride = gdk_pixbuf_get_rowstride(pix);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t v = argb[size_t(y) * size_t(width) + size_t(x)];
      guchar* p = px + ptrdiff_t(y) * stride + ptrdiff_t(x) * 4;
      // A pixbuf stores the bytes as red, green, blue, alpha: 0x80FF0000 becomes FF 00 00 80.
      p[0] = guchar(v >> 16), p[1] = guchar(v >> 8), p[2] = guchar(v), p[3] = guchar(v >> 24);
    }
  // The item owns one reference to its current image, which is dropped here or in op_destroy. Kind
  // 18 needs the image kept, since on_picture_draw reads it at each redraw.
  if (i->image) g_object_unref(i->image);
  i->image = pix;
  if (i->fixed) gtk_window_set_icon(GTK_WINDOW(i->outer), pix);
  else if (i->kind == 4) gtk_button_set_image(GTK_BUTTON(i->inner), gtk_image_new_from_pixbuf(pix));
  else if (i->kind == 17) gtk_image_set_from_pixbuf(GTK_IMAGE(i->inner), pix);
  else if (i->kind == 18) gtk_widget_queue_draw(i->inner);
}

// The focus goes to the inner widget, because for text views and lists the outer one is just the
// scrolled window.
void op_focus(void* self, WidgetHandle w) {
  Guard guard(st(self));
  gtk_widget_grab_focus(it(w)->inner);
}

// Runs what the destruction left pending, so that the dialog can leave the screen before control
// returns to the engine. The iterations do not block, and the limit of 50 ends the loop even if
// some source is ready again and again.
void settle_dialog(GtkWidget* d) {
  gtk_widget_destroy(d);
  for (int k = 0; k < 50 && g_main_context_pending(nullptr); ++k) g_main_context_iteration(nullptr, FALSE);
}

// Takes no Guard: gtk_dialog_run runs a nested main loop, and a raised counter would drop the
// notifications for its whole length. The icon indexes kTypes and must lie in 0 to 4.
int op_message_box(void* self, WidgetHandle owner, const MessageBoxSpec& desc) {
  GtkWidgetsState& s = st(self);
  static const GtkMessageType kTypes[] = {GTK_MESSAGE_OTHER, GTK_MESSAGE_ERROR, GTK_MESSAGE_QUESTION,
                                          GTK_MESSAGE_WARNING, GTK_MESSAGE_INFO};
  static const char* const kLabels[8] = {"", "_OK", "_Cancel", "_Abort", "_Retry", "_Ignore", "_Yes", "_No"};
  const int* set = kMessageBoxButtons[desc.buttons];
  // The text is passed through "%s" so that percent signs in it are not read as format codes.
  GtkWidget* d = gtk_message_dialog_new(window_of(s, owner), GTK_DIALOG_MODAL, kTypes[desc.icon], GTK_BUTTONS_NONE,
                                        "%s", desc.text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), desc.caption.c_str());
  int count = 0, default_id = 1;
  // Up to three button ids, ended early by 0, index kLabels and serve as the dialog's response
  // ids. default_button counts from 1: with the ids 4 and 2, a value of 2 makes id 2 the default.
  // If none matches, the id stays 1.
  for (int k = 0; k < 3 && set[k] != 0; ++k) {
    gtk_dialog_add_button(GTK_DIALOG(d), kLabels[set[k]], set[k]);
    if (++count == desc.default_button) default_id = set[k];
  }
  gtk_dialog_set_default_response(GTK_DIALOG(d), default_id);
  int r = gtk_dialog_run(GTK_DIALOG(d));
  settle_dialog(d);
  // GTK's own responses, such as the one for closing the dialog, are negative, while the button
  // ids here start at 1. Closing a box with the ids 1 and 2 therefore returns 2.
  if (r <= 0) {
    // Closed without a button: Cancel where there is one, else the only button.
    r = set[0];
    for (int k = 0; k < 3; ++k)
      if (set[k] == 2) r = 2;
  }
  return r;
}

// Returns true and changes `text` only when the dialog is confirmed; cancelling or closing leaves
// the caller's string alone.
bool op_input_dialog(void* self, WidgetHandle owner, const InputDialogSpec& desc, std::string& text) {
  GtkWidgetsState& s = st(self);
  GtkWidget* d = gtk_dialog_new_with_buttons(desc.caption.c_str(), window_of(s, owner), GTK_DIALOG_MODAL, "OK",
                                             GTK_RESPONSE_OK, desc.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                                             nullptr);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(d));
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  for (const std::string* line : {&desc.line1, &desc.line2, &desc.line3}) {
    GtkWidget* l = gtk_label_new(line->c_str());
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(box), l, FALSE, FALSE, 2);
  }
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), desc.initial.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // The labels and the entry were added by hand and start hidden, unlike the dialog's own buttons.
  gtk_widget_show_all(box);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
  bool ok = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK;
  // The entry is part of the dialog, so its text must be copied before settle_dialog destroys it.
  if (ok) text = gtk_entry_get_text(GTK_ENTRY(entry));
  settle_dialog(d);
  return ok;
}

// Returns true with `path` filled in when a file was chosen. On cancel `path` is unchanged.
bool op_file_dialog(void* self, WidgetHandle owner, const FileDialogSpec& desc, std::string& path) {
  GtkWidgetsState& s = st(self);
  GtkWidget* d = gtk_file_chooser_dialog_new(
      desc.title.empty() ? nullptr : desc.title.c_str(), window_of(s, owner),
      desc.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
      desc.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (size_t k = 0; k < desc.filters.size(); ++k) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, desc.filters[k].description.c_str());
    std::string p = desc.filters[k].pattern;
    size_t a = 0;
    // Splits the pattern at semicolons: "*.bmp;*.png" adds two patterns to one filter. Empty
    // pieces, as after a closing semicolon, are skipped.
    while (a <= p.size()) {
      size_t b = p.find(';', a);
      std::string one = p.substr(a, b == std::string::npos ? std::string::npos : b - a);
      // "*.*" means every file, with or without a dot.
      if (!one.empty()) gtk_file_filter_add_pattern(f, one == "*.*" ? "*" : one.c_str());
      if (b == std::string::npos) break;
      a = b + 1;
    }
    gtk_file_chooser_add_filter(fc, f);
    if (int(k) == desc.selected_filter) gtk_file_chooser_set_filter(fc, f);
  }
  if (!desc.folder.empty()) gtk_file_chooser_set_current_folder(fc, desc.folder.c_str());
  // A name to save under need not exist yet, so it is only put in the name field. For opening, GTK
  // selects an existing file and needs its full path, hence the folder as well.
  if (desc.save && !desc.name.empty()) gtk_file_chooser_set_current_name(fc, desc.name.c_str());
  else if (!desc.name.empty() && !desc.folder.empty())
    gtk_file_chooser_set_filename(fc, (desc.folder + "/" + desc.name).c_str());
  bool ok = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT;
  if (ok) {
    char* f = gtk_file_chooser_get_filename(fc);
    // GTK gives no name for a choice without a local path, and this then counts as a cancelled
    // dialog.
    ok = f != nullptr;
    if (f) {
      path = f;
      g_free(f);
      // The default extension goes on a saved name that has none.
      size_t slash = path.rfind('/');
      // The search for a dot starts at the last slash, so dots in folder names do not count. With
      // the extension "sav", /home/a.b/game becomes /home/a.b/game.sav, while /home/a.b/game.txt
      // is kept.
      if (desc.save && !desc.default_extension.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        path += "." + desc.default_extension;
    }
  }
  settle_dialog(d);
  return ok;
}

bool op_pointer_over(void*, WidgetHandle w) {
  GtkWidget* widget = it(w)->outer;
  GdkWindow* win = gtk_widget_get_window(widget);
  // A widget that has not been realized has no GDK window to ask, and a hidden one cannot be under
  // the pointer.
  if (!win || !gtk_widget_get_visible(widget)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(win));
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0;
  gdk_window_get_device_position(win, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  // A widget without a window of its own reports its parent's, so the position is relative to that
  // one. With an allocation starting at x 40, a pointer at 50 becomes 10.
  if (!gtk_widget_get_has_window(widget)) x -= a.x, y -= a.y;
  // The right and bottom edges are outside: a width of 100 accepts 0 to 99, so touching neighbours
  // do not both claim the pointer.
  return x >= 0 && y >= 0 && x < a.width && y < a.height;
}

// Filled by position, so the order must follow the members of WidgetOps. Swapping two entries with
// the same signature would still compile.
const WidgetOps kOps = {
    op_create, op_destroy, op_place, op_show, op_enable, op_set_read_only, op_set_text, op_get_text,
    op_set_rich_text, op_get_rich_text, op_get_selection, op_set_selection, op_get_check, op_set_check,
    op_list_add, op_list_clear, op_list_count, op_list_line, op_list_selection, op_list_select, op_set_font,
    op_set_colours, op_set_frame, op_set_topmost, op_set_image, op_focus, op_message_box, op_input_dialog,
    op_file_dialog, op_pointer_over,
};

}  // namespace

// Gives an empty Widgets for a platform of another backend.
Widgets gtk_widgets(Platform& p) {
  if (p.kind != BackendKind::gtk) return {};
  // Signals and the returned Widgets keep this address, so the state is static and outlasts the
  // call. Later calls share the same items and only set the platform again.
  static GtkWidgetsState state;
  state.platform = &p;
  return Widgets{&state, &kOps, true};
}

}  // namespace velmo

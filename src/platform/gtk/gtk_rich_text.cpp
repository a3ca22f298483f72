// Rich text in a GTK text buffer: each run's style becomes a tag named for it, so that a
// buffer read back gives the runs it was given.
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk/gtk_widgets.hpp"
#include "platform/rich_text.hpp"

namespace velmo {
namespace {

// The six fields are written in the order style_of scans them, so the two formats must change
// together. A bold run with colour ff0000 and 24 half points becomes velmo:100:1:ff0000:24.
// Without a colour the field is 000000, so an unused rgb value makes no second tag.
std::string tag_name(const RichRun& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "velmo:%d%d%d:%d:%06x:%d", r.bold, r.italic, r.underline, r.has_colour,
                r.has_colour ? r.rgb : 0, r.half_points);
  return buf;
}

// Looks the name up first, because a tag table holds a name once; runs of the same style then
// share one tag.
GtkTextTag* tag_for(GtkTextBuffer* b, const RichRun& r) {
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(b);
  std::string name = tag_name(r);
  if (GtkTextTag* t = gtk_text_tag_table_lookup(table, name.c_str())) return t;
  GtkTextTag* t = gtk_text_buffer_create_tag(b, name.c_str(), nullptr);
  if (r.bold) g_object_set(t, "weight", PANGO_WEIGHT_BOLD, nullptr);
  if (r.italic) g_object_set(t, "style", PANGO_STYLE_ITALIC, nullptr);
  if (r.underline) g_object_set(t, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
  if (r.has_colour) {
    GdkRGBA c{((r.rgb >> 16) & 255) / 255.0, ((r.rgb >> 8) & 255) / 255.0, (r.rgb & 255) / 255.0, 1};
    g_object_set(t, "foreground-rgba", &c, nullptr);
  }
  // A value of 21 gives 10.5 points; 0 or less leaves the size of the view's own font.
  if (r.half_points > 0) g_object_set(t, "size-points", r.half_points / 2.0, nullptr);
  return t;
}

// The run style a tag name stands for.
bool style_of(const char* name, RichRun& r) {
  int b = 0, i = 0, u = 0, has = 0, hp = 0;
  unsigned rgb = 0;
  // %1d takes a single digit, so 100 is read as 1, 0, 0. A name that does not yield six values
  // leaves r as it was.
  if (std::sscanf(name, "velmo:%1d%1d%1d:%d:%x:%d", &b, &i, &u, &has, &rgb, &hp) != 6) return false;
  r.bold = b, r.italic = i, r.underline = u, r.has_colour = has, r.rgb = rgb, r.half_points = hp;
  return true;
}

}  // namespace

void rich_text_to_buffer(const std::string& rtf, GtkTextBuffer* b) {
  gtk_text_buffer_set_text(b, "", 0);
  GtkTextIter end;
  for (const RichRun& r : parse_rich_text(rtf)) {
    gtk_text_buffer_get_end_iter(b, &end);
    gtk_text_buffer_insert_with_tags(b, &end, r.text.c_str(), int(r.text.size()), tag_for(b, r), nullptr);
  }
}

std::string rich_text_from_buffer(GtkTextBuffer* b) {
  std::vector<RichRun> runs;
  GtkTextIter at, next;
  gtk_text_buffer_get_start_iter(b, &at);
  while (!gtk_text_iter_is_end(&at)) {
    next = at;
    // With no tag given this stops at the next place where some tag begins or ends, so the tags
    // found at `at` hold for the whole piece.
    if (!gtk_text_iter_forward_to_tag_toggle(&next, nullptr)) gtk_text_buffer_get_end_iter(b, &next);
    RichRun r;
    GSList* tags = gtk_text_iter_get_tags(&at);
    for (GSList* t = tags; t; t = t->next) {
      gchar* name = nullptr;
      g_object_get(t->data, "name", &name, nullptr);
      if (name) style_of(name, r);
      g_free(name);
    }
    g_slist_free(tags);
    char* text = gtk_text_buffer_get_text(b, &at, &next, FALSE);
    r.text = text;
    g_free(text);
    runs.push_back(r);
    at = next;
  }
  return write_rich_text(runs);
}

}  // namespace velmo

// Controls, extra windows and dialogs of the GTK backend (platform/widgets.hpp).
#pragma once
#include <string>

#include "platform/platform.hpp"
#include "platform/widgets.hpp"

typedef struct _GtkTextBuffer GtkTextBuffer;

namespace velmo {

// The widgets of the main window of a GTK platform; unavailable for other backends.
Widgets gtk_widgets(Platform& p);

// Rich text (RTF) into and out of a text buffer, through tags for bold, italic, underline,
// colour and size (platform/gtk/gtk_rich_text.cpp).
void rich_text_to_buffer(const std::string& rtf, GtkTextBuffer* buffer);
std::string rich_text_from_buffer(GtkTextBuffer* buffer);

}  // namespace velmo

// The built-in backend tables of the web build, each backed by the page's JavaScript
// (web_library.js). Each returns the table of the desktop module of the same role, or null
// where the browser has no such device.
#pragma once
#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "platform/widgets.hpp"

namespace velmo {

const void* web_png_table();            // PngCodecTable
const void* web_unicode_table();        // UnicodeLibraryTable
const void* web_text_table();           // TextRasteriserOps
const void* web_window_table();         // GtkBackendTable
const void* web_audio_table();          // SdlBackendTable
const void* web_wave_decoder_table();   // WaveDecoderTable

// The period of the browser window's timer (the tick), 55 ms before it starts.
int web_tick_ms();

// The controls and dialogs of the browser's window (web_widgets.cpp), and what the user
// did to one in the page.
Widgets web_widgets(Platform& p);
enum WebWidgetAction : int { kWebClick = 1, kWebEnter = 2, kWebChoose = 3, kWebCheck = 4, kWebCloseWindow = 5 };
void web_widget_action(Platform& p, int action, int32_t item, int32_t value, const std::string& text);

}  // namespace velmo

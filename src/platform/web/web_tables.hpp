// The built-in backend tables of the web build, each backed by the page's JavaScript
// (web_library.js). Each returns the table of the desktop module of the same role, or null
// where the browser has no such device.
#pragma once

namespace velmo {

const void* web_png_table();            // PngCodecTable
const void* web_unicode_table();        // UnicodeLibraryTable
const void* web_text_table();           // TextRasteriserOps
const void* web_window_table();         // GtkBackendTable
const void* web_audio_table();          // SdlBackendTable
const void* web_wave_decoder_table();   // WaveDecoderTable

// The period of the browser window's timer (the tick), 55 ms before it starts.
int web_tick_ms();

}  // namespace velmo

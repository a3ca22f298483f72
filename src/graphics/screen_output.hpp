// Screen output: how the board's back buffer reaches the main window. The board is shown
// scaled by a zoom in steps of 1/32 (1/4 in full screen), centred in the client area; the
// window's client area is kept an exact multiple of 1/32 of the board while the user
// drags its frame; full screen picks a display mode and letterboxes the board in it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/events.hpp"
#include "platform/screen.hpp"
#include "platform/window.hpp"

namespace velmo {

struct DisplayState;

// Colours of the client area around the board.
inline constexpr uint32_t kWindowFaceColour = 0xF0F0F0;  // windowed: the button face
inline constexpr uint32_t kFullScreenBandColour = 0x000000;

struct ScreenState {
  double zoom = 1.0;
  double preferred_zoom = 1.0;          // zoom of a normal (not maximised) window
  int scaled_w = 0, scaled_h = 0;       // board pixels x zoom, rounded
  int offset_x = 0, offset_y = 0;       // scaled board inside the client area
  bool scaled = false;                  // scaled size differs from the board size
  std::vector<uint8_t> scaled_buffer;   // staging image of a scaled update, grown only
  std::vector<int32_t> column_start;    // per board column: first screen column
  std::vector<int32_t> row_start;       // per board row (top-down): first screen row
  std::vector<int32_t> source_column;   // per screen column: board column
  std::vector<int32_t> source_row;      // per screen row: byte offset of its back-buffer row
  bool fullscreen = false;
  bool maximised_before_fullscreen = false;
  DisplayMode mode;                     // the mode in use while full screen
  ScreenSizes metrics;                  // while full screen all four are the mode size
  int client_w = 0, client_h = 0;
};

// --- Arithmetic (pure) ---

// Zoom for a client area: the largest step that fits with 4 pixels to spare, at least 1/32.
struct ZoomLayout {
  double zoom = 1.0;
  int scaled_w = 0, scaled_h = 0;
  int offset_x = 0, offset_y = 0;
};
ZoomLayout zoom_layout(int client_w, int client_h, int board_w, int board_h, bool fullscreen);

// Client size of a normal window: the board at the preferred zoom, at most the screen.
// The zoom a desktop window opens at: the largest whole zoom (at least `scale`, the
// screen's device pixels per logical pixel) at which the board, with room for the frame,
// the title bar and the status bar, fits the work area. Sizes in device pixels.
int start_zoom(int board_w, int board_h, const ScreenSizes& screen, int scale);

void normal_client_size(int board_w, int board_h, double preferred_zoom, const ScreenSizes& screen, int& w,
                        int& h);

// Sizing snap: the edge being dragged and the proposed client size give the client size
// wanted (board size x k/32) and which edges absorb the difference.
enum class SizingEdge : uint8_t { left, right, top, top_left, top_right, bottom, bottom_left, bottom_right };
struct SnapRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // outer rectangle
  bool operator==(const SnapRect&) const = default;
};
// `frame_w`, `frame_h`: outer size less client size (decorations and status bar).
SnapRect sizing_snap(SnapRect proposed, int frame_w, int frame_h, int board_w, int board_h, bool fullscreen,
                     SizingEdge edge);
// The client size the snap settles on for a proposed client size.
void snapped_client_size(int client_w, int client_h, int board_w, int board_h, bool fullscreen, int& w, int& h);

// Full-screen mode for a board: the first listed mode at least as large, else the last.
// -1 for an empty list.
int choose_display_mode(const std::vector<DisplayMode>& modes, int board_w, int board_h);

// Mouse position in board squares (y upward) from a client position.
void mouse_board_position(const ScreenState& s, int client_x, int client_y, double& x, double& y);

// --- Operations on the display ---

// Rebuilds the four scale tables for the current zoom and board size.
void rebuild_scale_tables(DisplayState& d);
// Recomputes the zoom from the client area and repaints (on every size change).
void update_zoom(DisplayState& d);
// Fills the bands around the board and sends the whole board again.
void repaint(DisplayState& d);
// Sends the dirty rectangle of the back buffer to the window (scaled when zoomed).
void copy_to_screen(DisplayState& d);
// A resized notice from the window: snap a user's drag, then the zoom step.
void window_resized(DisplayState& d, const PlatformEvent& e);
// Sizes the normal window around the board at the preferred zoom.
void place_window(DisplayState& d);
// Full screen on or off; refused silently when the platform offers no mode.
void set_fullscreen(DisplayState& d, bool on);
// After the board's pixel size changed: pick the mode again, or re-place the window.
void board_pixel_size_changed(DisplayState& d);

}  // namespace velmo

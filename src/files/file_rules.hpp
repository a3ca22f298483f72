// The families of file, time and folder elements, and the files' part of the run.
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct DisplayState;

// The read file and the write file: names and positions (448, 449, 481, 482), file_size
// (508), file_error (509), file_text_len (510), file_unicode (729), the number encodings
// (466-473, 514, 515), the texts (474-476), file_picture, file_background (477, 478)
// and file_sprite (632).
std::span<const RuleSet> file_rules();

// Date and time: time_now (484), time_to_utc and time_from_utc (485, 486), time_make
// (487 with 488-494), the components (495-502) and the texts (503-507).
std::span<const RuleSet> time_rules();

// Folders, disks and programs: 439-447, 450, 451, 454-464, 511, 582, 583, 642, 751.
std::span<const RuleSet> folder_rules();

// Start of the run: the drive map, the current folder (the program file's folder), the
// idle-close tick and the flush on SIGINT, SIGTERM and SIGHUP.
void files_attach(Engine& e, DisplayState& display);
// End of the run, before everything else: both files closed, their bytes written.
void files_cleanup(Engine& e);
// After the clean-up: a run ended by a signal ends the process by that signal.
void files_exit_by_signal();

}  // namespace velmo

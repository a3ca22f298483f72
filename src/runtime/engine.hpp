// The engine state: one plain record per subsystem, grouped so that a test can make a
// fresh one. Exec routines receive it by reference.
#pragma once
#include <cstdint>

#include "compiler/compiler.hpp"
#include "console/console.hpp"
#include "controls/window_table.hpp"
#include "exec/executor.hpp"
#include "files/file_state.hpp"
#include "graphics/container_media.hpp"
#include "graphics/font_cache.hpp"
#include "graphics/image_types.hpp"
#include "graphics/map_type.hpp"
#include "graphics/sprite_type.hpp"
#include "loader/program.hpp"
#include "runtime/startup.hpp"
#include "sound/cd.hpp"
#include "sound/music.hpp"
#include "sound/music_type.hpp"
#include "sound/sound_type.hpp"
#include "values/text.hpp"
#include "values/typed_list.hpp"

namespace velmo {

// The typed lists: constants from the container first, then the storage of global
// lists, then text constants, then the locals of running functions.
struct ValueLists {
  NumberList numbers;
  LogicList logic;
  TextList texts;
  PictureList pictures;
  MapList maps;
  BackgroundList backgrounds;
  SpriteList sprites;
  MusicList music;
  SoundList sounds;
  ListStateTable states;
};

// Texts of the process that programs read: set at start-up, kept until exit.
struct ProcessTexts {
  Text command_line;  // element 244, exactly as the program sees it
  Text program_file;  // element 581, the program file's full path in Windows form
};

struct DisplayState;
struct InputState;
struct NetState;
struct SoundOutput;

struct Engine {
  ExecState exec;  // first: the hot fields of the executor
  ValueLists values;
  ContainerMedia container_media;  // what the loader built over the container
  RuntimeState rt;
  ProcessTexts process;
  ProgramState program;
  CompilerState compiler;
  ConsoleState console;
  DisplayState* display = nullptr;  // the main window and frame loop, once opened
  SpriteWorld sprite_world;         // the visible, moving, animated and drawn sprites
  InputState* input = nullptr;      // keyboard, mouse and joysticks, once attached
  FilesState files;                 // the read file, the write file, the current folder
  SoundOutput* sound_output = nullptr;  // the mixer and its wave output, once started
  // Program texts shown by the window, by serial, so that they follow a language switch.
  int32_t caption_serial = -1;
  int32_t status_serial = -1;
  double factorial[172] = {};
  ControlsState controls;  // the window table: item 0 is the main window
  FontCache fonts;  // shared by text output and window controls
  NetState* net = nullptr;  // network games, from the first use of the network
  MusicPlayer music_player;  // the piece playing through the sequencer
  CdPlayer cd_player;        // the cached state of the CD drive
};

}  // namespace velmo

// Running items of the media categories: a Picture, Map, Background or Sprite operand
// delivers its value into a slot that the routine running it supplies.
#pragma once
#include "exec/run.hpp"
#include "graphics/image_types.hpp"
#include "graphics/map_type.hpp"
#include "graphics/sprite_type.hpp"

namespace velmo {

using PictureRoutine = void (*)(Engine&, Picture& out);
using MapRoutine = void (*)(Engine&, Map& out);
using BackgroundRoutine = void (*)(Engine&, Background& out);
using SpriteRoutine = void (*)(Engine&, Sprite& out);

// The program counter moves on before the call, so the routine starts with it at the item after
// its own. The cast restores the signature by which the routine is called; nothing checks it, so
// the current item must be one that delivers a Picture.
inline void run_picture(Engine& e, Picture& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<PictureRoutine>(g_routines[it.fn])(e, out);
}
// Same step as run_picture, for an item whose routine fills a Map.
inline void run_map(Engine& e, Map& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<MapRoutine>(g_routines[it.fn])(e, out);
}
inline void run_background(Engine& e, Background& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<BackgroundRoutine>(g_routines[it.fn])(e, out);
}
inline void run_sprite(Engine& e, Sprite& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<SpriteRoutine>(g_routines[it.fn])(e, out);
}

// The slot starts as a default Picture, which is what the caller gets if the routine leaves it
// untouched.
inline Picture picture_operand(Engine& e) {
  Picture p;
  run_picture(e, p);
  return p;
}
inline Map map_operand(Engine& e) {
  Map m;
  run_map(e, m);
  return m;
}
inline Background background_operand(Engine& e) {
  Background b;
  run_background(e, b);
  return b;
}
inline Sprite sprite_operand(Engine& e) {
  Sprite s;
  run_sprite(e, s);
  return s;
}

}  // namespace velmo

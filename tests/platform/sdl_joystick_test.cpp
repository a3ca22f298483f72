// The desktop joysticks through SDL, with a virtual device standing in for a gamepad.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/joystick.hpp"

namespace velmo {
namespace {

TEST(SdlJoysticks, ReadsAVirtualDeviceThatComesGoesAndComesBack) {
  JoystickDevice j = open_desktop_joysticks();
  JoystickRaw raw;
  if (!j.read(0, raw)) {
    // No device yet (the usual case on a build machine): SDL is started by that read.
    ASSERT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u) << "the first read starts SDL's joysticks";
  }
  const int first = SDL_NumJoysticks();
  if (first != 0) GTEST_SKIP() << "a real joystick is plugged in";
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 0);
  ASSERT_EQ(index, 0) << SDL_GetError();
  SDL_Joystick* pad = SDL_JoystickOpen(index);
  ASSERT_NE(pad, nullptr);
  SDL_JoystickSetVirtualAxis(pad, 0, 32767);
  SDL_JoystickSetVirtualAxis(pad, 1, -32768);
  SDL_JoystickSetVirtualButton(pad, 1, 1);
  ASSERT_TRUE(j.read(0, raw));
  EXPECT_EQ(raw.x.min, -32768);
  EXPECT_EQ(raw.x.max, 32767);
  EXPECT_EQ(raw.x.pos, 32767);
  EXPECT_EQ(raw.y.pos, -32768);
  EXPECT_EQ(raw.z.pos, 0);
  EXPECT_EQ(raw.buttons, 2u);
  EXPECT_FALSE(j.read(1, raw));  // only one device
  EXPECT_FALSE(j.read(7, raw));

  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(index);
  EXPECT_FALSE(j.read(0, raw)) << "the device went";
  ASSERT_EQ(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0), 0);
  pad = SDL_JoystickOpen(0);
  SDL_JoystickSetVirtualButton(pad, 0, 1);
  ASSERT_TRUE(j.read(0, raw)) << "a device plugged in later is found";
  EXPECT_EQ(raw.buttons, 1u);
  EXPECT_EQ(raw.z.max, 0) << "no third axis";
  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(0);
  close_joysticks(j);
}

}  // namespace
}  // namespace velmo

/*
 * Checks that backend modules are found by name, that a missing one yields null with a readable
 * reason, and that the desktop module's table is complete and shared between calls.
 */
#include "platform/backend_module.hpp"

#include <gtest/gtest.h>

#include "platform/gtk/gtk_platform.hpp"

namespace velmo {
namespace {

TEST(BackendModule, AMissingModuleGivesNullAndSaysWhy) {
  EXPECT_EQ(backend_table("no-such-backend"), nullptr);
  // The error names the file that was looked for, so it is read right after the failed call.
  EXPECT_NE(backend_module_error().find("velmo-no-such-backend.so: not found"), std::string::npos)
      << backend_module_error();
  EXPECT_EQ(backend_table("no-such-backend"), nullptr);  // and stays so
}

TEST(BackendModule, TheDesktopModuleOpensOnceWithItsWholeTable) {
  const GtkBackendTable* gtk = gtk_backend();
  ASSERT_NE(gtk, nullptr) << backend_module_error();
  EXPECT_EQ(gtk_backend(), gtk);
  // The entries have different function types, so they are cast to one pointer type to be checked
  // in a loop.
  for (const void* op : {reinterpret_cast<const void*>(gtk->open), reinterpret_cast<const void*>(gtk->window_id),
                         reinterpret_cast<const void*>(gtk->settle), reinterpret_cast<const void*>(gtk->capture_client),
                         reinterpret_cast<const void*>(gtk->capture_screen),
                         reinterpret_cast<const void*>(gtk->message_box)})
    EXPECT_NE(op, nullptr);
  // Without a platform of its kind, the helpers do nothing.
  Platform none;
  EXPECT_EQ(gtk_platform_window_id(none), 0u);
  std::vector<uint32_t> rgb;
  int w = 0, h = 0;
  EXPECT_FALSE(gtk_platform_capture_client(none, rgb, w, h));
}

}  // namespace
}  // namespace velmo

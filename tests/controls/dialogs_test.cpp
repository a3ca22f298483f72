/*
 * Checks, without opening a dialog, how raw message box and file dialog requests become the values
 * a dialog is shown with. Each test builds a request from literals, passes it to the planning
 * function and compares the fields of the returned plan. The message box test also feeds the
 * planned buttons and default into the result lookup, so both must agree on button numbering.
 */
#include "controls/dialogs.hpp"

#include <gtest/gtest.h>

namespace velmo {
namespace {

Text T(const char* s) { return Text::from_cstr(s); }

TEST(MessageBoxSpec, CaptionButtonsIconAndDefault) {
  struct Case {
    const char* name;
    const char* caption;
    // Listed in the order the request takes them; some rows are out of range on purpose.
    double icon, buttons, def;
    const char* want_caption;
    int want_icon, want_buttons, want_default, want_result;  // result of the default
  } cases[] = {
      {"caption cut at CR", "Title\rmore", 0, 0, 1, "Title", 0, 0, 1, 1},
      {"Yes No with default 3 takes the second", "Q", 2, 4, 3, "Q", 2, 4, 2, 7},
      {"Yes No Cancel default 3 is Cancel", "Q", 4, 3, 3, "Q", 4, 3, 3, 2},
      {"default below 1 is the first", "Q", 1, 2, 0, "Q", 1, 2, 1, 3},
      {"unknown buttons and icon count as 0", "Q", 9, 6, 2, "Q", 0, 0, 1, 1},
      {"negative numbers too", "Q", -1, -1, -5, "Q", 0, 0, 1, 1},
      {"Retry Cancel", "Q", 3, 5, 2, "Q", 3, 5, 2, 2},
  };
  for (const Case& c : cases) {
    MessageBoxRequest r{T(c.caption), T("text"), c.icon, c.buttons, c.def};
    MessageBoxSpec s = message_box_spec(r);
    EXPECT_EQ(s.caption, c.want_caption) << c.name;
    EXPECT_EQ(s.icon, c.want_icon) << c.name;
    EXPECT_EQ(s.buttons, c.want_buttons) << c.name;
    EXPECT_EQ(s.default_button, c.want_default) << c.name;
    // Uses the planned values, not the raw ones: buttons 6 with default 2 become 0 and 1, which
    // gives result 1.
    EXPECT_EQ(message_box_result(s.buttons, s.default_button), c.want_result) << c.name;
  }
}

TEST(FileDialogPlan, EmptyFilterIsAllFiles) {
  FileDialogPlan p = file_dialog_plan({false, T("Open"), T(""), T(""), T("")}, "All files");
  // Stops the test here on a wrong count, since the next lines index the list.
  ASSERT_EQ(p.desc.filters.size(), 1u);
  EXPECT_EQ(p.desc.filters[0].description, "All files (*.*)");
  EXPECT_EQ(p.desc.filters[0].pattern, "*.*");
  EXPECT_EQ(p.windows_folder, "");
  EXPECT_EQ(p.desc.name, "");
}

TEST(FileDialogPlan, FoldersNamesExtensionsAndFilters) {
  FileDialogPlan p = file_dialog_plan(
      {true, T("Save"), T("Pictures\r\nTexts"), T(" ;*.bmp; *.png;\r\n*.txt;*.doc"), T("  C:\\Work\\notes.txt ")},
      "All files");
  EXPECT_TRUE(p.desc.save);
  // The outer spaces of the name are gone, and the folder keeps its closing backslash.
  EXPECT_EQ(p.windows_folder, "C:\\Work\\");
  EXPECT_EQ(p.desc.name, "notes.txt");
  EXPECT_EQ(p.desc.default_extension, "txt");
  ASSERT_EQ(p.desc.filters.size(), 2u);
  EXPECT_EQ(p.desc.filters[0].pattern, "*.bmp;*.png");  // spaces and outer ';' removed
  EXPECT_EQ(p.desc.filters[1].pattern, "*.txt;*.doc");
  EXPECT_EQ(p.desc.selected_filter, 1);  // the first whose pattern holds the extension

  // A drive without a folder; more patterns than descriptions; no extension picks the
  // first pattern without a wildcard.
  FileDialogPlan q = file_dialog_plan({false, T(""), T("Any"), T("*.*\r\nREADME"), T("D:list")}, "All files");
  EXPECT_EQ(q.windows_folder, "D:");
  EXPECT_EQ(q.desc.name, "list");
  ASSERT_EQ(q.desc.filters.size(), 2u);
  // README is the second pattern but has no second description, so it gets the fallback text.
  EXPECT_EQ(q.desc.filters[1].description, "All files (*.*)");
  EXPECT_EQ(q.desc.selected_filter, 1);

  // A wildcard name gives no default extension.
  FileDialogPlan w = file_dialog_plan({false, T(""), T(""), T(""), T("*.txt")}, "All files");
  EXPECT_EQ(w.desc.default_extension, "");
}

}  // namespace
}  // namespace velmo

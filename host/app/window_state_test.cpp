/*
 * Checks the saved window state from text to disk: parsing, fitting a saved size to a screen, and
 * saving and loading in a real folder. The first two run over tables of cases; the file tests use
 * a folder of their own under the test directory, and a path whose folder does not exist.
 */
#include "app/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace iw {
namespace {

namespace fs = std::filesystem;

TEST(WindowState, ReadsOnlyWellFormedStatesWithPlausibleSizes) {
  struct Case {
    const char* text;
    std::optional<SavedWindowState> expected;
  };
  // The size must be two positive integers, while the maximized flag may be missing or of the
  // wrong type and then reads as false. The value 9000000000 is a valid integer but lies above the
  // limit of 100000.
  const Case cases[] = {
      {R"({"width":1300,"height":900,"maximized":true})", SavedWindowState{1300, 900, true}},
      {R"({"width":900,"height":700})", SavedWindowState{900, 700, false}},
      {R"({"width":900,"height":700,"maximized":"yes"})", SavedWindowState{900, 700, false}},
      {R"({"width":0,"height":700})", std::nullopt},
      {R"({"width":-5,"height":700})", std::nullopt},
      {R"({"width":900.5,"height":700})", std::nullopt},
      {R"({"width":"900","height":700})", std::nullopt},
      {R"({"width":9000000000,"height":700})", std::nullopt},
      {R"({"height":700})", std::nullopt},
      {R"([900,700])", std::nullopt},
      {R"({"width":900,"hei)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing row, since the checks below are the same lines for all of them.
    SCOPED_TRACE(c.text);
    const auto got = parseWindowState(c.text);
    // An assertion, not an expectation, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.expected->width);
    EXPECT_EQ(got->height, c.expected->height);
    EXPECT_EQ(got->maximized, c.expected->maximized);
  }
}

TEST(WindowState, RestoredSizeStaysWithinTheMinimumAndTheWorkArea) {
  const WindowSize defaults{1180, 760, 820, 520};
  struct Case {
    std::optional<SavedWindowState> saved;
    std::optional<WorkArea> area;
    int width, height;
  };
  // Without a work area only the limit of 100000 caps the size, so 1400 by 950 stays as saved.
  const Case cases[] = {
      {std::nullopt, WorkArea{1920, 1080}, 1180, 760},
      {SavedWindowState{1400, 950}, WorkArea{1920, 1080}, 1400, 950},
      {SavedWindowState{1400, 950}, std::nullopt, 1400, 950},
      // A window saved on a larger screen opens within this one.
      {SavedWindowState{2500, 1400}, WorkArea{1920, 1080}, 1920, 1080},
      // Never below the minimum the page's narrow layout needs.
      {SavedWindowState{400, 300}, WorkArea{1920, 1080}, 820, 520},
  };
  for (const auto& c : cases) {
    const auto got = restoredWindowSize(defaults, c.saved, c.area);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    // The minimum comes from the defaults in every row; a saved state carries none.
    EXPECT_EQ(got.minWidth, 820);
    EXPECT_EQ(got.minHeight, 520);
  }
}

TEST(WindowState, SavedStateIsReadBackAndReplacesTheOldOne) {
  const fs::path dir = fs::path(testing::TempDir()) / "iw-window-state";
  // A state file left by an earlier run would make the first load below succeed.
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_FALSE(loadWindowState(dir));

  ASSERT_TRUE(saveWindowState(dir, {1000, 700, false}));
  // Differs from the first save in all three fields, so the values read back show which save they
  // came from.
  ASSERT_TRUE(saveWindowState(dir, {1300, 900, true}));
  const auto got = loadWindowState(dir);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, 1300);
  EXPECT_EQ(got->height, 900);
  EXPECT_TRUE(got->maximized);
  // The rename moved the temporary file onto the target, so nothing is left under its name.
  EXPECT_FALSE(fs::exists(dir / ".window-state.json.tmp"));

  // The stream is a temporary object, closed at the end of the statement, so the cut-off text is
  // on file before the load reads it.
  std::ofstream(dir / kWindowStateFile) << "{\"width\":";
  EXPECT_FALSE(loadWindowState(dir));
  fs::remove_all(dir);
}

TEST(WindowState, ASaveIntoAMissingFolderFailsWithItsReason) {
  const auto saved = saveWindowState("/nonexistent/iw-window-state", {1000, 700, false});
  ASSERT_FALSE(saved);
  // Only the prefix is compared, because the rest is the system's own error text.
  EXPECT_NE(saved.error().find("window state: "), std::string::npos);
}

}  // namespace
}  // namespace iw

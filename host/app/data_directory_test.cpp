/*
 * Checks the order in which the data directory is chosen and how its folders are created, with a
 * temporary path and cleared variables around each test.
 */
#include "app/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace iw {
namespace {

namespace fs = std::filesystem;

struct DataDirectory : ::testing::Test {
  fs::path temp;
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    temp = fs::temp_directory_path() / ("iw-datadir-" + std::to_string(::getpid()));
    fs::remove_all(temp);
    for (auto n : {"INKWARDEN_DATA_DIR", "XDG_DATA_HOME"}) unsetenv(n);
  }
  void TearDown() override {
    fs::remove_all(temp);
    for (auto n : {"INKWARDEN_DATA_DIR", "XDG_DATA_HOME"}) unsetenv(n);
  }
};

TEST_F(DataDirectory, FollowsTheOverrideThenXdgThenHome) {
  setenv("INKWARDEN_DATA_DIR", "/x/y", 1);
  EXPECT_EQ(*resolveDataDirectory(), fs::path("/x/y"));
  setenv("INKWARDEN_DATA_DIR", "", 1);  // empty means unset
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(*resolveDataDirectory(), fs::path("/xdg/com.inkwarden.desktop"));
  // Without a leading slash the value is skipped and HOME decides; the override is still empty
  // from above.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // HOME must be set for this test, as a path cannot be built from a null pointer.
  EXPECT_EQ(*resolveDataDirectory(), fs::path(std::getenv("HOME")) / ".local/share/com.inkwarden.desktop");
}

TEST_F(DataDirectory, CreatesANestedDirectoryWithItsBlobsFolder) {
  auto dir = temp / "a" / "b" / "c";
  ASSERT_TRUE(createDataDirectories(dir).ok());
  EXPECT_TRUE(fs::is_directory(dir / "blobs"));
  EXPECT_TRUE(createDataDirectories(dir).ok()) << "existing folders are fine";
}

TEST_F(DataDirectory, FailsWithTheReasonWhenAFileIsInTheWay) {
  fs::create_directories(temp);
  { std::ofstream(temp / "file") << "x"; }
  // The parent is a regular file, so no folder can be made beneath it.
  auto r = createDataDirectories(temp / "file" / "data");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cannot create"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace iw

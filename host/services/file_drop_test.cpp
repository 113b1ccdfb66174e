/*
 * Feeds a drop session with drags and checks which events the page would hear and in what order,
 * using a recorder in place of the page. A dropped file is then read back from the store by the
 * token in the event. The files are real ones in a temporary directory, because registering them
 * checks type and size on disk.
 */
#include "services/file_drop.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/test_doubles.h"
#include "storage/storage_test_host.h"

namespace iw {
namespace {

namespace fs = std::filesystem;

TEST(FileDropSession, ADropOffersTheDroppedFilesButNotTheFoldersAndEndsTheDrag) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "one.txt") << "1";
  std::ofstream(dir.path() / "two.md") << "22";
  fs::create_directory(dir.path() / "folder");
  testing::RecordingEvents events;
  FileTokenStore store(10);
  FileDropSession session(events, store);

  session.enter();
  // The folder stands between the two files, so the test also shows that skipping it keeps their
  // order.
  session.drop({dir.path() / "one.txt", dir.path() / "folder", dir.path() / "two.md"});
  session.leave();  // the toolkit's leave after a drop tells the page nothing new

  const auto heard = events.events();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], (std::pair<std::string, Json>{"drag-state", true}));
  EXPECT_EQ(heard[1], (std::pair<std::string, Json>{"drag-state", false}));
  ASSERT_EQ(heard[2].first, "files-dropped");
  ASSERT_EQ(heard[2].second.size(), 2u);
  EXPECT_EQ(heard[2].second[0]["name"], "one.txt");
  EXPECT_EQ(heard[2].second[1]["name"], "two.md");
  EXPECT_EQ(heard[2].second[1]["size"], 2);
  auto content = takeFile(store, heard[2].second[1]["token"].get<std::string>());
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, "22");
}

TEST(FileDropSession, FilesDraggedOutAgainEndTheDragWithoutADrop) {
  testing::RecordingEvents events;
  FileTokenStore store(10);
  FileDropSession session(events, store);
  session.enter();
  session.leave();
  EXPECT_EQ(events.events(), (std::vector<std::pair<std::string, Json>>{{"drag-state", true}, {"drag-state", false}}));
}

}  // namespace
}  // namespace iw

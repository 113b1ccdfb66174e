// The disk model decides what every power-loss test gets to see: if it kept
// too much, those tests would pass on code that loses data.
#include "disk_model.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace iw::durability {
namespace {

// Replays the whole list into a fresh model and answers one loss as a map from path to content.
// The generator is built anew from seed, so a seed repeats its outcome and a loop over seeds tries
// others. A lost name shows up as a missing key, not as empty content.
std::map<std::string, std::string> filesAfter(const std::vector<FileEvent>& events, Loss loss, std::uint64_t seed = 1) {
  DiskModel model(events);
  model.advanceTo(events.size());
  std::mt19937_64 random(seed);
  std::map<std::string, std::string> files;
  for (auto& f : model.afterLoss(loss, random)) files[f.path] = f.content;
  return files;
}

FileEvent create(std::string p) { return {FileOp::Create, std::move(p), 0, {}, {}}; }
FileEvent write(std::string p, std::int64_t at, std::string data) { return {FileOp::Write, std::move(p), at, std::move(data), {}}; }
FileEvent sync(std::string p) { return {FileOp::Sync, std::move(p), 0, {}, {}}; }
FileEvent syncFolder(std::string p) { return {FileOp::SyncFolder, std::move(p), 0, {}, {}}; }

TEST(DiskModel, KeepsDataOnlyOnceSyncedAndNamesOnlyOnceTheirFolderIs) {
  using Files = std::map<std::string, std::string>;
  const std::vector<FileEvent> unflushed = {create("/d/a"), write("/d/a", 0, "abc")};
  EXPECT_EQ(filesAfter(unflushed, Loss::UnsyncedDropped), Files{});
  EXPECT_EQ(filesAfter(unflushed, Loss::EverythingKept), (Files{{"/d/a", "abc"}}));

  const std::vector<FileEvent> dataOnly = {create("/d/a"), write("/d/a", 0, "abc"), sync("/d/a")};
  EXPECT_EQ(filesAfter(dataOnly, Loss::UnsyncedDropped), Files{}) << "the name was never flushed";

  // Follows one file through write, sync, rename and deletion. The list grows between the
  // expectations and is replayed from its start, so neighbouring results differ only by the
  // appended event or the kind of loss.
  std::vector<FileEvent> published = {create("/d/a.tmp"), write("/d/a.tmp", 0, "abc"), sync("/d/a.tmp"),
                                      syncFolder("/d"), {FileOp::Rename, "/d/a.tmp", 0, {}, "/d/a"}};
  // The rename comes after the folder's sync, so the old name is the durable one until the next
  // syncFolder.
  EXPECT_EQ(filesAfter(published, Loss::UnsyncedDropped), (Files{{"/d/a.tmp", "abc"}}));
  published.push_back(syncFolder("/d"));
  EXPECT_EQ(filesAfter(published, Loss::UnsyncedDropped), (Files{{"/d/a", "abc"}}));
  published.push_back({FileOp::Delete, "/d/a", 0, {}, {}});
  EXPECT_EQ(filesAfter(published, Loss::UnsyncedDropped), (Files{{"/d/a", "abc"}})) << "an unflushed deletion";
  EXPECT_EQ(filesAfter(published, Loss::EverythingKept), Files{});
}

TEST(DiskModel, TearsAnUnsyncedWriteOnlyAtSectorsInsideIt) {
  const std::string old(2048, 'o');
  // A write over the middle of the file, from inside the first sector to inside the fourth.
  const std::vector<FileEvent> events = {create("/d/f"), write("/d/f", 0, old), sync("/d/f"), syncFolder("/d"),
                                         write("/d/f", 100, std::string(1600, 'n'))};
  std::set<std::string> sectorMixes;
  for (std::uint64_t seed = 1; seed <= 64; ++seed) {
    // The file and its folder are synced before the torn write, so the name survives in every
    // outcome and at() finds it.
    const std::string content = filesAfter(events, Loss::TornSectors, seed).at("/d/f");
    ASSERT_EQ(content.size(), old.size());
    EXPECT_EQ(content.substr(0, 100), old.substr(0, 100));
    EXPECT_EQ(content.substr(1700), old.substr(1700));
    std::string mix;
    for (std::size_t sector = 0; sector < 4; ++sector) {
      // Clips the sector to the written range: sector 0 gives bytes 100 to 512, sector 1 gives 512
      // to 1024, sector 3 gives 1536 to 1700.
      const std::size_t from = std::max<std::size_t>(100, sector * 512), to = std::min<std::size_t>(1700, sector * 512 + 512);
      const std::string part = content.substr(from, to - from);
      ASSERT_TRUE(part == std::string(part.size(), 'o') || part == std::string(part.size(), 'n'))
          << "a sector came back half old, half new";
      mix += part[0];
    }
    sectorMixes.insert(mix);
  }
  // Four pieces, each old or new, allow 2^4 = 16 mixes such as "onno"; 64 seeds must reach more
  // than half of them.
  EXPECT_GT(sectorMixes.size(), 8u) << "torn writes should mix old and new sectors freely";
}

}  // namespace
}  // namespace iw::durability

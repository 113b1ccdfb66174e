// Blob puts cut off by a power loss at every one of their steps, and puts whose
// steps fail: no blob is ever visible with partial content, and every put that
// answered success survives.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "app/data_directory.h"
#include "power_loss.h"
#include "recording_file_calls.h"
#include "storage/blob_store.h"
#include "storage/storage_test_host.h"

namespace iw::durability {
namespace {

namespace fs = std::filesystem;
using testing::StorageHost;
using testing::TempDir;

std::vector<std::size_t> everyPoint(const std::vector<FileEvent>& events) {
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i <= events.size(); ++i)
    if (i == events.size() || events[i].op != FileOp::Mark) points.push_back(i);
  return points;
}

// Lays the disk state out in a new data directory and reads it back through
// the blob store: each visible blob whole, each acknowledged one there.
bool blobsSurvive(const fs::path& runDir, const std::vector<DiskFile>& files, const std::map<std::string, std::size_t>& sizes,
                  const std::set<std::string>& acknowledged, const std::string& where) {
  TempDir after;
  if (!createDataDirectories(after.path()).ok()) throw std::runtime_error("cannot create a data directory");
  layOut(files, runDir, after.path());
  const auto folder = after.path() / "blobs";
  auto listed = listBlobs(folder);
  if (!listed.ok()) {
    ADD_FAILURE() << listed.error() << "; " << where;
    return false;
  }
  bool ok = true;
  const std::set<std::string> visible(listed->begin(), listed->end());
  for (const auto& id : visible) {
    std::string content;
    const bool read = readBlob(folder, id, content).ok();
    if (!read || !sizes.contains(id) || content != blobContent(id, sizes.at(id))) {
      ADD_FAILURE() << "blob " << id << " is visible with " << content.size() << " bytes that are not its content; "
                    << where;
      ok = false;
    }
  }
  for (const auto& id : acknowledged) {
    if (visible.contains(id)) continue;
    ADD_FAILURE() << "acknowledged blob " << id << " is lost; " << where;
    ok = false;
  }
  return ok;
}

TEST(BlobPowerLoss, LeavesNoPartialBlobVisibleAndKeepsEveryAcknowledgedOneAtEveryStep) {
  TempDir dir;
  StorageHost h(dir.path());
  // An empty blob, a large one written in several calls, and a repeated put.
  const std::vector<std::pair<std::string, std::size_t>> puts = {
      {blobIdFor(1), 9000}, {blobIdFor(2), 0}, {blobIdFor(3), 300'000}, {blobIdFor(1), 9000}, {blobIdFor(4), 1}};
  FileEventLog log;
  {
    RecordingFileCalls calls(log);
    for (std::size_t i = 0; i < puts.size(); ++i) {
      auto put = h.putBlob(puts[i].first, blobContent(puts[i].first, puts[i].second));
      ASSERT_TRUE(put.ok()) << put.error();
      log.mark(static_cast<std::int64_t>(i));
    }
  }
  const auto events = log.take();
  const std::map<std::string, std::size_t> sizes(puts.begin(), puts.end());

  const auto figures = scanLosses(events, everyPoint(events), lossSeed(), 4, [&](const auto& files, const LossCase& c) {
    std::set<std::string> acknowledged;
    for (std::int64_t i = 0; i <= c.lastMark; ++i) acknowledged.insert(puts[i].first);
    return blobsSurvive(dir.path(), files, sizes, acknowledged, describe(events, c, lossSeed()));
  });
  EXPECT_EQ(figures.points, everyPoint(events).size());
  std::cout << "[ blobs    ] " << figures.points << " crash points, " << figures.states << " disk states checked\n";
}

TEST(BlobPowerLoss, APutWhoseStepFailsSaysSoAndItsRetryIsDurable) {
  // The calls of one put, in order.
  const char* steps[] = {"open the temporary file", "write it", "flush it", "rename it",
                         "open the folder",          "flush the folder"};
  for (int step = 0; step < static_cast<int>(std::size(steps)); ++step) {
    SCOPED_TRACE(std::string("failing to ") + steps[step]);
    TempDir dir;
    StorageHost h(dir.path());
    const std::string id = blobIdFor(100 + step);
    const std::string bytes = blobContent(id, 5000);
    FileEventLog log;
    {
      RecordingFileCalls calls(log);
      calls.failCall(step);
      auto failed = h.putBlob(id, bytes);
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error(), std::strerror(EIO));
      auto retried = h.putBlob(id, bytes);
      ASSERT_TRUE(retried.ok()) << retried.error();
      log.mark(0);
    }
    const auto events = log.take();
    scanLosses(events, everyPoint(events), lossSeed(), 4, [&](const auto& files, const LossCase& c) {
      return blobsSurvive(dir.path(), files, {{id, bytes.size()}}, c.lastMark >= 0 ? std::set{id} : std::set<std::string>{},
                          describe(events, c, lossSeed()));
    });
  }
}

TEST(BlobPowerLoss, ABlobReportedPresentAfterAFailedPutSurvives) {
  // A put renamed its file into place and then failed; the page asks whether
  // the blob is there, hears yes and never puts it again.
  const char* steps[] = {"open the folder", "flush the folder"};
  for (int step = 0; step < static_cast<int>(std::size(steps)); ++step) {
    SCOPED_TRACE(std::string("failing to ") + steps[step]);
    TempDir dir;
    StorageHost h(dir.path());
    const std::string id = blobIdFor(200 + step);
    const std::string bytes = blobContent(id, 5000);
    FileEventLog log;
    {
      RecordingFileCalls calls(log);
      calls.failCall(4 + step);
      ASSERT_FALSE(h.putBlob(id, bytes).ok());
      auto has = h.named("blob_has", {{"id", id}});
      ASSERT_TRUE(has.ok()) << has.error();
      ASSERT_EQ(has->json, true);
      log.mark(0);
    }
    const auto events = log.take();
    scanLosses(events, everyPoint(events), lossSeed(), 4, [&](const auto& files, const LossCase& c) {
      return blobsSurvive(dir.path(), files, {{id, bytes.size()}}, c.lastMark >= 0 ? std::set{id} : std::set<std::string>{},
                          describe(events, c, lossSeed()));
    });
  }
}

}  // namespace
}  // namespace iw::durability

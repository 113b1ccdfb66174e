/*
 * Runs the retention jobs and the consistency check against a real SQLite file and a real blob
 * folder, both in a scratch folder made anew for each test. Time is handed in as a number, so the
 * tests age data by passing runUpkeep a later "now" instead of waiting. Blob tests start from the
 * wall clock, because an object's age comes from its file's modification time; the session test
 * counts from 0, the time its account was created at.
 */
#include "service/upkeep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "storage/folder_blob_store.h"
#include "storage/sqlite_storage.h"

namespace iw::server {
namespace {

class Upkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart; remove_all clears what a
    // crashed run with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() / ("iw-upkeep-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    db_ = openSqliteStorage(dir_ / "server.db");
    blobs_ = openFolderBlobStore(dir_ / "blobs");
    Created c = db_->createAccount({"uid", "a@x.org", "v", "v", "salt", {3, 67108864}, "{}"},
                                   Device{"dev-1", "n", "desktop", 0, 0}, "tok", 0);
    account_ = c.id;
  }
  void TearDown() override {
    db_.reset();
    blobs_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Object and row, as an upload makes them.
  void upload(const std::string& id, std::int64_t now) {
    blobs_->put(account_, id, "sealed-bytes");
    // 12 is the length of "sealed-bytes", so the row states the object's true size.
    ASSERT_EQ(db_->recordBlob(account_, id, 12, now, 1 << 30).outcome, BlobRecordOutcome::recorded);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Storage> db_;
  std::unique_ptr<BlobStore> blobs_;
  AccountId account_ = 0;
};

// Object modification times are real, so "now" for the upkeep runs in the future.
std::int64_t realNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(Upkeep, TrashedBlobsGoAfterTheGracePeriodUnlessUploadedAgain) {
  const std::string gone(64, '1'), revived(64, '2'), fresh(64, '3');
  std::int64_t t0 = realNow();
  upload(gone, t0);
  upload(revived, t0);
  upload(fresh, t0);
  std::int64_t seq = db_->account(account_)->seq;
  ASSERT_EQ(db_->deleteBlob(account_, gone, seq, t0), BlobDeleteOutcome::deleted);
  ASSERT_EQ(db_->deleteBlob(account_, revived, seq, t0), BlobDeleteOutcome::deleted);
  // Trashed on day 6 and checked on day 8: two days in the trash, inside the seven-day grace. The
  // blob "gone" has been there for eight.
  ASSERT_EQ(db_->deleteBlob(account_, fresh, seq, t0 + 6 * kDay), BlobDeleteOutcome::deleted);
  // Uploading again takes the blob out of the trash, so the age of its earlier delete no longer
  // counts.
  upload(revived, t0 + kDay);

  UpkeepConfig config;
  UpkeepReport r = runUpkeep(*db_, *blobs_, t0 + 8 * kDay, config, nullptr);
  EXPECT_EQ(r.trashRemoved, 1);
  EXPECT_FALSE(blobs_->get(account_, gone));
  EXPECT_TRUE(blobs_->get(account_, revived));
  EXPECT_TRUE(blobs_->get(account_, fresh));  // still inside its undelete window
  // By this "now" all the files are eight days old, far past the one-hour orphan age, so 0 shows
  // that neither a live blob nor one still in the trash is taken for an orphan.
  EXPECT_EQ(r.orphansRemoved, 0);
  std::ostringstream report;
  EXPECT_TRUE(verifyStorage(*db_, *blobs_, report)) << report.str();
}

TEST_F(Upkeep, ObjectsWithoutARowAreSweptOnceTheyAreOld) {
  const std::string orphan(64, 'a'), live(64, 'b');
  blobs_->put(account_, orphan, "left by a crash before its row");
  upload(live, realNow());
  EXPECT_EQ(runUpkeep(*db_, *blobs_, realNow(), UpkeepConfig{}, nullptr).orphansRemoved, 0);  // too young
  // Two hours ahead puts the object past orphanAgeMs, 3,600,000 ms; the live one is as old but has
  // its row.
  UpkeepReport r = runUpkeep(*db_, *blobs_, realNow() + 2 * 3'600'000, UpkeepConfig{}, nullptr);
  EXPECT_EQ(r.orphansRemoved, 1);
  EXPECT_FALSE(blobs_->get(account_, orphan));
  EXPECT_TRUE(blobs_->get(account_, live));
}

TEST_F(Upkeep, VerifyReportsRowsWithoutObjectsAndUsageThatDisagrees) {
  upload(std::string(64, 'c'), realNow());
  // Goes around the database, so the row stays behind without its object.
  blobs_->remove(account_, std::string(64, 'c'));
  std::ostringstream report;
  EXPECT_FALSE(verifyStorage(*db_, *blobs_, report));
  EXPECT_NE(report.str().find("has no object"), std::string::npos) << report.str();
  EXPECT_NE(report.str().find("items: 0 rows"), std::string::npos) << report.str();
}

TEST_F(Upkeep, IdleSessionsStaleDevicesAndOldTokensExpire) {
  UpkeepConfig config;
  // One day over the 180-day limits for sessions and devices, both last active at 0.
  std::int64_t later = 181 * kDay;
  UpkeepReport r = runUpkeep(*db_, *blobs_, later, config, nullptr);
  EXPECT_EQ(r.sessions, 1);
  EXPECT_EQ(r.devices, 1);
  EXPECT_EQ(db_->session("tok").state, SessionState::unknown);
  EXPECT_TRUE(db_->devices(account_).empty());
}

}  // namespace
}  // namespace iw::server

/*
 * Moves a small server from SQLite and a blob folder to PostgreSQL and S3, then checks that
 * devices could carry on there. SetUp fills the source with two live accounts and a deleted one
 * between them, and opens empty targets. The tests call migrateAccounts directly, except the last,
 * which runs the server binary. The counts, seqs and revs they expect follow from the pushes in
 * SetUp, so a change there shifts them.
 */
#include "storage/migrate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "storage/folder_blob_store.h"
#include "storage/postgres_storage.h"
#include "storage/s3_blob_store.h"
#include "storage/sqlite_storage.h"
#include "storage/storage_contract.h"
#include "storage/testing/test_postgres.h"
#include "storage/testing/test_s3.h"

namespace iw::server {
namespace {

namespace fs = std::filesystem;
using contract::blobId;
using contract::changeId;
using contract::itemId;
using contract::token;
using testing::TestPostgres;
using testing::TestS3;

// Creates an account with one device and one session at time 1000. The session's token comes from
// tokenNo, and tests find the session again by the same number.
AccountId addAccount(Storage& s, const std::string& email, int tokenNo) {
  NewAccount a{"uid-" + email, email, "auth", "rk", "c2FsdHNhbHRzYWx0c2FsdA==", {3, 67108864}, "{\"v\":2}"};
  return s.createAccount(a, Device{"dev-" + email, "Linux", "desktop", 0, 0}, token(tokenNo), 1000).id;
}

// Flattens items and history into tuples that compare with ==. History entries get -1 in the place
// of the seq. Order counts, so both backends have to export their rows in the same order.
auto rows(const AccountDump& d) {
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::string, std::string>> out;
  for (const StoredItem& i : d.items) out.emplace_back(i.id, i.rev, i.seq, i.changeId, i.blob);
  for (const StoredHistory& h : d.history) out.emplace_back(h.id, h.rev, -1, h.changeId, h.blob);
  return out;
}

class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep the folders of parallel runs apart.
    dir_ = fs::temp_directory_path() / ("iw-migrate-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sqlite_ = openSqliteStorage(dir_ / "server.db");
    folder_ = openFolderBlobStore(dir_ / "blobs");

    a_ = addAccount(*sqlite_, "a@x.org", 1);
    // Deleted again below, which leaves a gap in the ids. A copy that numbered accounts afresh
    // would give b another id.
    AccountId gone = addAccount(*sqlite_, "gone@x.org", 2);
    b_ = addAccount(*sqlite_, "b@x.org", 3);
    ASSERT_TRUE(sqlite_->deleteAccount(gone, 1500));
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(sqlite_->push(a_, {Change{itemId(i), 0, changeId(i), "a" + std::to_string(i)}}, 2000, {})[0].accepted);
    // An edit names the rev it is based on and gets the next one: base 1 makes rev 2. The next
    // push claims base 6, ahead of what the server holds, and makes rev 7, so revs are not simply
    // a count of pushes.
    ASSERT_TRUE(sqlite_->push(a_, {Change{itemId(2), 1, changeId(9), "a2b"}}, 2500, {})[0].accepted);
    ASSERT_TRUE(sqlite_->push(a_, {Change{itemId(2), 6, changeId(10), "a2c"}}, 2600, {})[0].accepted);  // rev 7
    folder_->put(a_, blobId('a'), "sealed attachment");
    // 17 is the length of "sealed attachment"; the usage check after the move expects the same
    // number.
    ASSERT_EQ(sqlite_->recordBlob(a_, blobId('a'), 17, 3000, 1 << 30).outcome, BlobRecordOutcome::recorded);
    // Has a zero byte in the middle, hence the explicit length. A copy that treated the value as a
    // C string would cut it short.
    sqlite_->setTotpPending(a_, std::string("\x01\x00\x02", 3));
    ASSERT_TRUE(sqlite_->push(b_, {Change{itemId(1), 0, changeId(1), "b1"}}, 2000, {})[0].accepted);  // same ids as a
    sqlite_->setSetting("signup", "closed");

    pg_ = openPostgresStorage(TestPostgres::shared().createDatabase());
    S3Config c = TestS3::shared().config();
    // A prefix for each process and test, so that tests using the same bucket do not see each
    // other's objects.
    c.prefix = "migrate-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    s3_ = openS3BlobStore(c);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::unique_ptr<Storage> sqlite_, pg_;
  std::unique_ptr<BlobStore> folder_, s3_;
  AccountId a_ = 0, b_ = 0;
};

TEST_F(Migration, CopiesEveryAccountWithItsSeqRevsSessionsAndBlobs) {
  std::ostringstream log;
  MigrationReport r = migrateAccounts(*sqlite_, *pg_, folder_.get(), s3_.get(), {"signup"}, log);
  EXPECT_EQ(r.accounts, 2);
  // Three items of a and one of b; the later pushes to item 2 changed it and added none.
  EXPECT_EQ(r.items, 4);
  EXPECT_EQ(r.blobs, 1);
  EXPECT_EQ(log.str().find("@"), std::string::npos) << "no e-mail addresses in the output";

  for (AccountId id : {a_, b_}) {
    auto before = sqlite_->exportAccount(id), after = pg_->exportAccount(id);
    ASSERT_TRUE(after) << id;
    EXPECT_EQ(rows(*after), rows(*before)) << id;
    EXPECT_EQ(after->account.seq, before->account.seq);
    EXPECT_EQ(after->account.email, before->account.email);
    EXPECT_EQ(after->account.totpPending, before->account.totpPending);
    EXPECT_EQ(after->sessions.size(), 1u);
  }
  EXPECT_EQ(pg_->session(token(1)).state, SessionState::active);
  EXPECT_EQ(pg_->session(token(1)).accountId, a_);
  EXPECT_EQ(s3_->get(a_, blobId('a')), "sealed attachment");
  EXPECT_EQ(pg_->account(a_)->blobBytes, 17);
  EXPECT_EQ(pg_->setting("signup"), "closed");

  // A device goes on from its cursor and base rev: the next change is seq 7, rev 8.
  PullPage page = pg_->pull(a_, 3, 200, 1 << 20);
  // Of a's items only item 2 changed after seq 3. Its two edits arrive as one entry, the latest
  // version.
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0], (ItemVersion{itemId(2), 7, "a2c"}));
  // The cursor is the account's seq, which stood at 6 when SetUp ended.
  EXPECT_EQ(page.cursor, 6);
  auto res = pg_->push(a_, {Change{itemId(2), 7, changeId(11), "a2d"}, Change{itemId(1), 0, changeId(1), "again"}},
                       4000, {});
  EXPECT_EQ(res[0].rev, 8);
  EXPECT_EQ(res[1].rev, 1);  // a change sent before the move still answers its first rev
  // Only the first change took a seq, from 6 to 7. The second reused an old change id, so it was
  // answered from the record of that change and its new text was not stored as another edit.
  EXPECT_EQ(pg_->account(a_)->seq, 7);
  // New accounts never take the id of one deleted before the move.
  EXPECT_GT(addAccount(*pg_, "new@x.org", 9), b_);
}

TEST_F(Migration, StartsAgainAfterAnInterruptionAndRefusesToMergeOverOtherAccounts) {
  std::ostringstream log;
  // An earlier run that copied only the first account.
  pg_->importAccount(*sqlite_->exportAccount(a_));
  MigrationReport again = migrateAccounts(*sqlite_, *pg_, folder_.get(), s3_.get(), {}, log);
  // Account a has the same public id and seq on both sides, so only b is left to copy.
  EXPECT_EQ(again.skipped, 1);
  EXPECT_EQ(again.accounts, 1);
  EXPECT_EQ(pg_->account(b_)->seq, 1);

  auto other = openPostgresStorage(TestPostgres::shared().createDatabase());
  addAccount(*other, "b@x.org", 7);  // id 1, the e-mail of b
  // The target's account holds b's e-mail, and its id may collide as well; both checks throw
  // StorageError, so either may come first. Without blob stores the refusal has to come from the
  // rows.
  EXPECT_THROW(migrateAccounts(*sqlite_, *other, nullptr, nullptr, {}, log), StorageError);
}

TEST_F(Migration, StopsAtARowWhoseObjectIsMissing) {
  // Leaves the row in place, so the export still names the blob.
  folder_->remove(a_, blobId('a'));
  std::ostringstream log;
  EXPECT_THROW(migrateAccounts(*sqlite_, *pg_, folder_.get(), s3_.get(), {}, log), StorageError);
  // The missing object is noticed before importAccount runs, so nothing of the account reaches the
  // target.
  EXPECT_FALSE(pg_->account(a_));
}

TEST_F(Migration, TheCommandMovesADataFolderToPostgresqlAndS3) {
  // Closes the database and the blob store here, since the command opens the same data folder from
  // another process.
  sqlite_.reset();
  folder_.reset();
  std::string db = TestPostgres::shared().newDatabase();
  S3Config s3 = TestS3::shared().config();
  std::string blobsUrl = "s3+http://127.0.0.1:" + std::to_string(s3.port) + "/" + s3.bucket + "/cli-" +
                         std::to_string(::getpid());
  // The keys reach the command through its environment. Both output streams go to out.txt, which
  // is read at the end.
  std::string cmd = std::string("AWS_ACCESS_KEY_ID=") + s3.accessKey + " AWS_SECRET_ACCESS_KEY=" + s3.secretKey + " " +
                    IW_SERVER_BINARY + " migrate --data " + dir_.string() + " --to " + TestPostgres::shared().url(db) +
                    " --to-blobs " + blobsUrl + " > " + (dir_ / "out.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto pg = openPostgresStorage(TestPostgres::shared().conninfo(db));
  EXPECT_EQ(pg->account(a_)->seq, 6);
  EXPECT_EQ(pg->pull(b_, 0, 200, 1 << 20).items.at(0), (ItemVersion{itemId(1), 1, "b1"}));
  EXPECT_EQ(pg->setting("signup"), "closed");
  // The command was given this prefix without the slash. Finding the object here shows that it was
  // stored under "cli-<pid>/".
  s3.prefix = "cli-" + std::to_string(::getpid()) + "/";
  EXPECT_EQ(openS3BlobStore(s3)->get(a_, blobId('a')), "sealed attachment");
  // Again: nothing to copy, nothing broken.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The shell's ">" emptied the file when the command started again, so the text is that of the
  // second run alone.
  std::ifstream out(dir_ / "out.txt");
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("copied 0 accounts"), std::string::npos) << text;
  EXPECT_NE(text.find("2 were there already"), std::string::npos) << text;
}

}  // namespace
}  // namespace iw::server

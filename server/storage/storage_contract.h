/*
 * Runs one set of typed gtest cases against whichever storage backend a test file plugs in, so
 * every backend is held to the same observable behaviour. A fixture opens a fresh store in its own
 * folder for each test, and the tests build accounts, devices and pushes through two small helpers
 * with fixed, predictable ids. Times, quotas and limits are passed in as plain numbers, so no
 * result hangs on the clock. The steps inside a test build on each other: most expected revs, seqs
 * and counts follow from the calls above them, and inserting a call shifts the numbers below.
 */
#pragma once
// The behaviour every Storage backend owes the service. A backend's test file
// defines a Backend type with
//   static std::unique_ptr<Storage> open(const std::filesystem::path& scratch);
// (scratch is an empty temporary folder the backend may use; a backend that
// needs a server may GTEST_SKIP() there when none is configured) and registers:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, StorageContract, ::testing::Types<Backend>);
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/storage.h"

namespace iw::server::contract {

// Pads n to twelve digits, which gives a 36-character UUID-shaped id that fits the buffer with its
// terminator. itemId(7) ends in 000000000007, so the ids also sort in the order of n.
inline std::string itemId(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
  return buf;
}
// The first group differs from itemId's, so a change id never equals an item id made from the same
// number.
inline std::string changeId(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "cccccccc-0000-4000-8000-%012d", n);
  return buf;
}
// Gives 64 copies of one character, so different characters name different blobs.
inline std::string blobId(char c) { return std::string(64, c); }
// Gives 32 bytes of which only the last depends on n. Numbers must stay within one byte to be
// distinct: 257 would give the same token as 1.
inline TokenHash token(int n) { return TokenHash(31, '\x01') + static_cast<char>(n); }

// The fixture all the tests share. Backend supplies only open(); everything else goes through the
// Storage interface, so a test cannot lean on one backend's details.
template <class Backend>
class StorageContract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the counter separates
    // the tests within one. The counter exists once per Backend type, so two backends in one
    // process can reuse a name, though not at the same time.
    static std::atomic<int> counter{0};
    scratch_ = std::filesystem::temp_directory_path() /
               ("iw-storage-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A run that died before TearDown may have left a folder under a process id that is now in use
    // again, and the backend is promised an empty one.
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_);
    store_ = Backend::open(scratch_);
  }
  void TearDown() override {
    // The store is closed before its folder goes, so the backend does not lose files it still has
    // open. After a skipped SetUp the pointer may be empty, and reset() then does nothing.
    store_.reset();
    std::filesystem::remove_all(scratch_);
  }

  // Needs a store opened by SetUp. The tests write this->db() because the base class depends on
  // the template parameter and a bare name would not be looked up there.
  Storage& db() { return *store_; }

  // A fresh account with one device "dev-<email>" and session token(tokenNo).
  AccountId makeAccount(const std::string& email, int tokenNo = 1, std::int64_t now = 1000) {
    // Other tests compare against these literals, such as the "uid-" prefix, "rk-verifier", the
    // kdf pair and the envelope text, so a change here has to be made there too.
    NewAccount a{"uid-" + email, email, "auth-verifier", "rk-verifier", "c2FsdHNhbHRzYWx0c2FsdA==",
                 {3, 67108864}, "{\"v\":2}"};
    Created c = db().createAccount(a, Device{"dev-" + email, "Linux", "desktop", 0, 0}, token(tokenNo), now);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // that returns void.
    EXPECT_EQ(c.outcome, CreateOutcome::created);
    return c.id;
  }

  // Sends a batch of one change under the default history policy, so callers read the answer at
  // index 0. baseRev is the rev the pushing device believes is current, 0 for a new item.
  std::vector<PushResult> push1(AccountId a, int item, std::int64_t baseRev, int change,
                                const std::string& blob, std::int64_t now = 2000) {
    return db().push(a, {Change{itemId(item), baseRev, changeId(change), blob}}, now, HistoryPolicy{});
  }

  // Also the parent of the second store's folder in the export test, so TearDown removes both.
  std::filesystem::path scratch_;
  std::unique_ptr<Storage> store_;
};

// Declares the suite without binding it to a type; each backend's test file does that with the
// INSTANTIATE macro.
TYPED_TEST_SUITE_P(StorageContract);

TYPED_TEST_P(StorageContract, PushFollowsTheRuleTableInOrder) {
  AccountId a = this->makeAccount("a@x.org");
  // Item 1 at rev 1 (change 1), then rev 2 (change 2).
  ASSERT_TRUE(this->push1(a, 1, 0, 1, "v1")[0].accepted);
  ASSERT_EQ(this->push1(a, 1, 1, 2, "v2")[0].rev, 2);

  // One push and its expected answer. The rows run in order against the same account, so each one
  // starts from the state the earlier rows left.
  struct Row {
    const char* what;
    int item;
    std::int64_t baseRev;
    int change;
    bool accepted;
    std::int64_t rev;  // accepted rev, or the conflict's current rev
  };
  // The change id is looked up before baseRev is compared: the first row sends baseRev 1 while
  // item 1 is at rev 2, which would conflict if it were not a repeat. Otherwise an accepted push
  // gets baseRev + 1, so item 1 goes from 2 to 3 and then, from baseRev 7, to 8. Only a baseRev
  // below the current rev conflicts, as 3 and 0 do against 8.
  const Row rows[] = {
      {"repeat of the current version answers its rev", 1, 1, 2, true, 2},
      {"repeat of a replaced version answers that rev", 1, 0, 1, true, 1},
      {"new item at baseRev 0 is rev 1", 2, 0, 10, true, 1},
      {"unknown item at baseRev 4 is rev 5", 3, 4, 11, true, 5},
      {"baseRev equal to the current rev advances it", 1, 2, 12, true, 3},
      {"baseRev ahead of the server is taken as the base", 1, 7, 13, true, 8},
      {"stale baseRev conflicts with the current version", 1, 3, 14, false, 8},
      {"baseRev 0 for an existing item conflicts", 1, 0, 15, false, 8},
  };
  for (const Row& r : rows) {
    auto res = this->push1(a, r.item, r.baseRev, r.change, std::string("blob-") + r.what);
    ASSERT_EQ(res.size(), 1u) << r.what;
    EXPECT_EQ(res[0].id, itemId(r.item)) << r.what;
    EXPECT_EQ(res[0].accepted, r.accepted) << r.what;
    if (r.accepted) EXPECT_EQ(res[0].rev, r.rev) << r.what;
    else {
      EXPECT_EQ(res[0].current.id, itemId(r.item)) << r.what;
      EXPECT_EQ(res[0].current.rev, r.rev) << r.what;
      // Both conflict rows follow the push that made rev 8, so they must return that row's blob.
      // The literal is "blob-" plus that row's text, and the two have to be changed together.
      EXPECT_EQ(res[0].current.blob, "blob-baseRev ahead of the server is taken as the base") << r.what;
    }
  }
  // A repeat stored nothing: the first blob of change 2 is kept in history.
  auto versions = this->db().history(a, itemId(1), 0, 1 << 30);
  ASSERT_FALSE(versions.empty());
  std::map<std::int64_t, std::string> byRev;
  for (auto& v : versions) byRev[v.rev] = v.blob;
  // A rev missing from history reads as an empty string from the map, so a lost version shows up
  // as a failed comparison.
  EXPECT_EQ(byRev[1], "v1");
  EXPECT_EQ(byRev[2], "v2");
}

// Changes in one batch apply in order: the third meets item 1 already at rev 1 from the first, so
// its baseRev 0 conflicts even though the item was new when the batch arrived.
TYPED_TEST_P(StorageContract, PushAnswersOneResultPerChangeAndRepeatedIdsMeetTheNewRev) {
  AccountId a = this->makeAccount("a@x.org");
  auto res = this->db().push(a,
                             {Change{itemId(1), 0, changeId(1), "a"}, Change{itemId(2), 0, changeId(2), "b"},
                              Change{itemId(1), 0, changeId(3), "c"}},
                             2000, HistoryPolicy{});
  ASSERT_EQ(res.size(), 3u);
  EXPECT_TRUE(res[0].accepted);
  EXPECT_TRUE(res[1].accepted);
  EXPECT_FALSE(res[2].accepted);
  EXPECT_EQ(res[2].current, (ItemVersion{itemId(1), 1, "a"}));
  // Two accepted changes took seq 1 and 2; the conflict uses up none.
  EXPECT_EQ(this->db().account(a)->seq, 2);
}

TYPED_TEST_P(StorageContract, PullPagesInSeqOrderWithEachItemOnceAtItsLatestVersion) {
  AccountId a = this->makeAccount("a@x.org");
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(this->push1(a, i, 0, i, "v" + std::to_string(i))[0].accepted);
  ASSERT_TRUE(this->push1(a, 2, 1, 20, "v2b")[0].accepted);  // item 2 moves to seq 6

  // The arguments after the account are the cursor to start after, the most items in a page and
  // the byte budget for the page.
  PullPage all = this->db().pull(a, 0, 200, 1 << 24);
  EXPECT_FALSE(all.hasMore);
  EXPECT_EQ(all.cursor, 6);
  std::vector<std::string> ids;
  for (auto& it : all.items) ids.push_back(it.id);
  // Replacing item 2 moved it from seq 2 to seq 6, so it comes last and its old place stays empty.
  EXPECT_EQ(ids, (std::vector<std::string>{itemId(1), itemId(3), itemId(4), itemId(5), itemId(2)}));
  EXPECT_EQ(all.items.back(), (ItemVersion{itemId(2), 2, "v2b"}));

  // The remaining seqs are 1, 3, 4, 5 and 6. A page of two ends at 3, and the next pull from there
  // finds the other three.
  PullPage first = this->db().pull(a, 0, 2, 1 << 24);
  EXPECT_TRUE(first.hasMore);
  EXPECT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.cursor, 3);  // item 2's old seq 2 is gone, so the second row is seq 3
  PullPage rest = this->db().pull(a, first.cursor, 10, 1 << 24);
  EXPECT_EQ(rest.items.size(), 3u);
  EXPECT_FALSE(rest.hasMore);

  // The byte budget stops a page early but always lets one item through.
  PullPage tight = this->db().pull(a, 0, 200, 1);
  ASSERT_EQ(tight.items.size(), 1u);
  EXPECT_TRUE(tight.hasMore);
  EXPECT_EQ(tight.cursor, 1);

  // A blob record moves seq without items: a full pull still ends on it.
  ASSERT_EQ(this->db().recordBlob(a, blobId('a'), 100, 3000, 1 << 30).seq, 7);
  PullPage after = this->db().pull(a, 6, 200, 1 << 24);
  EXPECT_TRUE(after.items.empty());
  EXPECT_FALSE(after.hasMore);
  EXPECT_EQ(after.cursor, 7);
}

TYPED_TEST_P(StorageContract, AccountsWithTheSameIdsStayApart) {
  AccountId a = this->makeAccount("a@x.org", 1);
  AccountId b = this->makeAccount("b@x.org", 2);
  ASSERT_TRUE(this->push1(a, 1, 0, 1, "a-secret")[0].accepted);
  auto res = this->push1(b, 1, 0, 1, "b-own");  // same item id and change id
  ASSERT_TRUE(res[0].accepted);
  EXPECT_EQ(res[0].rev, 1);
  EXPECT_EQ(this->db().pull(b, 0, 200, 1 << 24).items[0].blob, "b-own");
  // Neither account has replaced a version, so a row here would mean that b's push was taken as an
  // update of a's item.
  EXPECT_EQ(this->db().history(b, itemId(1), 0, 1 << 30).size(), 0u);

  ASSERT_EQ(this->db().recordBlob(a, blobId('a'), 10, 1, 1 << 30).outcome, BlobRecordOutcome::recorded);
  EXPECT_FALSE(this->db().blobSize(b, blobId('a')));
  // Passing b's own current seq rules out seqChanged, so the answer shows that the blob lookup
  // itself is limited to the account.
  EXPECT_EQ(this->db().deleteBlob(b, blobId('a'), this->db().account(b)->seq, 1), BlobDeleteOutcome::notFound);
  EXPECT_TRUE(this->db().blobSize(a, blobId('a')));
  EXPECT_FALSE(this->db().revokeDevice(b, "dev-a@x.org"));
  EXPECT_EQ(this->db().devices(a).size(), 1u);
}

TYPED_TEST_P(StorageContract, AccountCreationIsUniquePerEmailAndStoresWhatItWasGiven) {
  AccountId a = this->makeAccount("a@x.org");
  // The public id and device differ from the first account's, so the email alone causes the
  // refusal.
  NewAccount again{"uid-2", "a@x.org", "v", "v", "s", {3, 67108864}, "{}"};
  EXPECT_EQ(this->db().createAccount(again, Device{"dev-2", "n", "desktop", 0, 0}, token(9), 1).outcome,
            CreateOutcome::emailTaken);
  // A refused creation must leave nothing behind, including the session it was asked to open.
  EXPECT_EQ(this->db().session(token(9)).state, SessionState::unknown);

  auto acc = this->db().accountByEmail("a@x.org");
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->id, a);
  EXPECT_EQ(acc->publicId, "uid-a@x.org");
  EXPECT_EQ(acc->envelope, "{\"v\":2}");
  // Versions start at 1, which is what the first credential change in a later test expects to
  // replace.
  EXPECT_EQ(acc->envelopeVersion, 1);
  EXPECT_EQ(acc->kdf, (Kdf{3, 67108864}));
  EXPECT_EQ(acc->seq, 0);
  EXPECT_FALSE(acc->totpSecret);

  Session s = this->db().session(token(1));
  EXPECT_EQ(s.state, SessionState::active);
  EXPECT_EQ(s.accountId, a);
  EXPECT_EQ(s.deviceId, "dev-a@x.org");
}

TYPED_TEST_P(StorageContract, DeletedAccountLeavesDeadTokensTrashAndAFreeEmail) {
  AccountId a = this->makeAccount("a@x.org", 1);
  ASSERT_EQ(this->db().addDevice(a, Device{"dev-2", "n", "desktop", 0, 0}, token(2), 1500, 10, std::nullopt).outcome,
            DeviceOutcome::added);
  ASSERT_TRUE(this->push1(a, 1, 0, 1, "x")[0].accepted);
  ASSERT_EQ(this->db().recordBlob(a, blobId('b'), 10, 1, 1 << 30).outcome, BlobRecordOutcome::recorded);

  // The second call finds no account and says so. Its tokens stay known as accountDeleted until
  // purged, which lets a device tell a deleted account from a token nobody issued.
  EXPECT_TRUE(this->db().deleteAccount(a, 5000));
  EXPECT_FALSE(this->db().deleteAccount(a, 5000));
  EXPECT_EQ(this->db().session(token(1)).state, SessionState::accountDeleted);
  EXPECT_EQ(this->db().session(token(2)).state, SessionState::accountDeleted);
  EXPECT_FALSE(this->db().account(a));
  // Deleting the account moves its blobs to the trash at time 5000, still listed under the old
  // account id, so their stored bytes can be found later.
  EXPECT_EQ(this->db().trashedBlobs(5001, 10), (std::vector<BlobRef>{{a, blobId('b')}}));

  AccountId again = this->makeAccount("a@x.org", 3);
  EXPECT_NE(again, a);  // ids are never reused: the trash still names the old one
  EXPECT_TRUE(this->db().pull(again, 0, 200, 1 << 24).items.empty());

  // Counts the two tokens of the deleted account; the new account's token 3 is live and not
  // included.
  EXPECT_EQ(this->db().purgeDeadTokens(5001), 2);
  EXPECT_EQ(this->db().session(token(1)).state, SessionState::unknown);
}

TYPED_TEST_P(StorageContract, DeviceLimitReplacementRevocationAndLogout) {
  AccountId a = this->makeAccount("a@x.org", 1);
  // The name holds a character outside ASCII, and the check on the returned list below shows that
  // it comes back unchanged.
  Device d2{"dev-2", "Linux · 01.02", "desktop", 0, 0};
  ASSERT_EQ(this->db().addDevice(a, d2, token(2), 2000, 2, std::nullopt).outcome, DeviceOutcome::added);

  // The first device and dev-2 fill the limit of 2. The answer carries the current devices, and
  // neither this refusal nor the next may store dev-3 or its token, since both are used again
  // below.
  DeviceAdded full = this->db().addDevice(a, Device{"dev-3", "n", "desktop", 0, 0}, token(3), 3000, 2, std::nullopt);
  EXPECT_EQ(full.outcome, DeviceOutcome::limitReached);
  ASSERT_EQ(full.devices.size(), 2u);
  EXPECT_EQ(full.devices[0].id, "dev-a@x.org");
  EXPECT_EQ(full.devices[1].name, "Linux · 01.02");
  EXPECT_EQ(this->db().session(token(3)).state, SessionState::unknown);

  EXPECT_EQ(this->db().addDevice(a, Device{"dev-3", "n", "desktop", 0, 0}, token(3), 3000, 2, "no-such").outcome,
            DeviceOutcome::replaceNotFound);
  EXPECT_EQ(this->db().session(token(3)).state, SessionState::unknown);

  // Replacing removes dev-2 and its session while adding dev-3, so the count stays at the limit of
  // 2.
  EXPECT_EQ(this->db().addDevice(a, Device{"dev-3", "n", "desktop", 0, 0}, token(3), 3000, 2, "dev-2").outcome,
            DeviceOutcome::added);
  EXPECT_EQ(this->db().session(token(2)).state, SessionState::unknown);
  EXPECT_EQ(this->db().session(token(3)).state, SessionState::active);
  EXPECT_EQ(this->db().devices(a).size(), 2u);

  EXPECT_TRUE(this->db().revokeDevice(a, "dev-3"));
  EXPECT_FALSE(this->db().revokeDevice(a, "dev-3"));
  EXPECT_EQ(this->db().session(token(3)).state, SessionState::unknown);

  // One touch updates both the session's last use and its device's last seen time.
  this->db().touchSession(token(1), 9000);
  EXPECT_EQ(this->db().session(token(1)).lastUsedAt, 9000);
  EXPECT_EQ(this->db().devices(a)[0].lastSeenAt, 9000);
  // Logging out removes the device along with the session, unlike expiry, which leaves the device
  // for a separate cleanup.
  this->db().endSession(token(1));
  EXPECT_EQ(this->db().session(token(1)).state, SessionState::unknown);
  EXPECT_TRUE(this->db().devices(a).empty());
}

TYPED_TEST_P(StorageContract, EnvelopeAndCredentialsChangeOnlyAtTheExpectedVersion) {
  AccountId a = this->makeAccount("a@x.org");
  // The leading 1 is the envelope version the caller expects. The first use raises it to 2, so
  // sending the same change again is stale and gets the stored version and text back.
  CredentialChange ch{1, "new-verifier", "bmH2e3UjyN0zb9SfwZEoAS==", {4, 134217728}, "{\"v\":2,\"n\":1}"};
  CasResult ok = this->db().changeCredentials(a, ch);
  EXPECT_TRUE(ok.stored);
  EXPECT_EQ(ok.current.version, 2);
  CasResult stale = this->db().changeCredentials(a, ch);
  EXPECT_FALSE(stale.stored);
  EXPECT_EQ(stale.current.version, 2);
  EXPECT_EQ(stale.current.text, "{\"v\":2,\"n\":1}");
  auto acc = this->db().account(a);
  EXPECT_EQ(acc->authVerifier, "new-verifier");
  // The change carries no new value for this field, so it has to survive.
  EXPECT_EQ(acc->rkVerifier, "rk-verifier");
  EXPECT_EQ(acc->kdf, (Kdf{4, 134217728}));
  EXPECT_EQ(acc->salt, "bmH2e3UjyN0zb9SfwZEoAS==");

  EXPECT_FALSE(this->db().putEnvelope(a, 0, "x").stored);
  // The odd spacing has to come back byte for byte; a backend that parsed and rewrote the JSON
  // would fail here.
  CasResult put = this->db().putEnvelope(a, 2, " {\"v\": 2} ");
  EXPECT_TRUE(put.stored);
  EXPECT_EQ(put.current.version, 3);
  EXPECT_EQ(this->db().account(a)->envelope, " {\"v\": 2} ");
}

TYPED_TEST_P(StorageContract, TotpStepsCannotBeUsedTwice) {
  AccountId a = this->makeAccount("a@x.org");
  EXPECT_FALSE(this->db().enableTotp(a, 5));  // nothing pending
  // The explicit length 13 keeps the zero byte in the middle. Code treating the secret as a C
  // string would cut it to "sealed".
  this->db().setTotpPending(a, std::string("sealed\0secret", 13));
  // Enabling uses up step 100, so 100 and anything earlier is refused afterwards, and 101 works
  // once. The pending secret becomes the active one.
  EXPECT_TRUE(this->db().enableTotp(a, 100));
  auto acc = this->db().account(a);
  EXPECT_EQ(acc->totpSecret, std::string("sealed\0secret", 13));
  EXPECT_FALSE(acc->totpPending);
  EXPECT_FALSE(this->db().useTotpStep(a, 100));
  EXPECT_FALSE(this->db().useTotpStep(a, 99));
  EXPECT_TRUE(this->db().useTotpStep(a, 101));
  EXPECT_FALSE(this->db().useTotpStep(a, 101));
  this->db().disableTotp(a);
  EXPECT_FALSE(this->db().account(a)->totpSecret);
}

TYPED_TEST_P(StorageContract, BlobsCountOnceMoveSeqAndDeleteOnlyAtTheGivenSeq) {
  AccountId a = this->makeAccount("a@x.org");
  ASSERT_EQ(this->db().recordBlob(a, blobId('1'), 600, 1, 1000).seq, 1);
  // Recording the same blob again moves seq to 2 but adds nothing to the byte and blob totals.
  BlobRecorded again = this->db().recordBlob(a, blobId('1'), 600, 2, 1000);
  EXPECT_EQ(again.outcome, BlobRecordOutcome::recorded);
  EXPECT_EQ(again.seq, 2);
  EXPECT_EQ(this->db().account(a)->blobBytes, 600);
  EXPECT_EQ(this->db().account(a)->blobCount, 1);

  // 600 + 401 is 1001, one over the quota of 1000, and the refusal leaves seq alone. The 400 tried
  // below reaches exactly 1000 and is accepted, moving seq to 3.
  BlobRecorded over = this->db().recordBlob(a, blobId('2'), 401, 3, 1000);
  EXPECT_EQ(over.outcome, BlobRecordOutcome::quotaExceeded);
  EXPECT_EQ(this->db().account(a)->seq, 2);
  EXPECT_FALSE(this->db().blobSize(a, blobId('2')));
  ASSERT_EQ(this->db().recordBlob(a, blobId('2'), 400, 3, 1000).outcome, BlobRecordOutcome::recorded);

  // The account is at seq 3, so a delete decided on at seq 2 is refused: something was recorded
  // since the caller looked.
  EXPECT_EQ(this->db().deleteBlob(a, blobId('1'), 2, 10), BlobDeleteOutcome::seqChanged);
  EXPECT_EQ(this->db().deleteBlob(a, blobId('1'), 3, 10), BlobDeleteOutcome::deleted);
  // A delete does not move seq, so a whole list goes with one ifSeq.
  EXPECT_EQ(this->db().deleteBlob(a, blobId('2'), 3, 10), BlobDeleteOutcome::deleted);
  EXPECT_EQ(this->db().deleteBlob(a, blobId('2'), 3, 10), BlobDeleteOutcome::notFound);
  auto acc = this->db().account(a);
  EXPECT_EQ(acc->seq, 3);
  EXPECT_EQ(acc->blobBytes, 0);
  EXPECT_EQ(acc->blobCount, 0);
  EXPECT_EQ(this->db().trashedBlobs(11, 10).size(), 2u);

  // Storing a trashed blob again takes it out of the trash.
  ASSERT_EQ(this->db().recordBlob(a, blobId('1'), 600, 20, 1000).outcome, BlobRecordOutcome::recorded);
  EXPECT_EQ(this->db().trashedBlobs(100, 10), (std::vector<BlobRef>{{a, blobId('2')}}));
  this->db().forgetTrash({{a, blobId('2')}});
  EXPECT_TRUE(this->db().trashedBlobs(100, 10).empty());
  ASSERT_EQ(this->db().blobs(a).size(), 1u);
  EXPECT_EQ(this->db().blobs(a)[0].size, 600);
}

TYPED_TEST_P(StorageContract, HistoryIsNewestFirstAndKeptByCountAndAge) {
  AccountId a = this->makeAccount("a@x.org");
  HistoryPolicy three{3};
  // Pushes v1 to v6 at times 1000 to 6000, each replacing the version before it.
  for (int rev = 0; rev < 6; ++rev)
    ASSERT_TRUE(this->db()
                    .push(a, {Change{itemId(1), rev, changeId(rev), "v" + std::to_string(rev + 1)}},
                          1000 + rev * 1000, three)[0]
                    .accepted);
  // v6 is current and not part of history. Of the five replaced versions the policy keeps revs 5,
  // 4 and 3, replaced at 6000, 5000 and 4000.
  auto versions = this->db().history(a, itemId(1), 0, 1 << 30);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].rev, 5);
  EXPECT_EQ(versions[0].blob, "v5");
  EXPECT_EQ(versions[0].replacedAt, 6000);
  EXPECT_EQ(versions[2].rev, 3);
  // The third argument is the earliest replacement time wanted; only rev 5, replaced at 6000, is
  // later than 5500.
  EXPECT_EQ(this->db().history(a, itemId(1), 5500, 1 << 30).size(), 1u);
  EXPECT_EQ(this->db().history(a, itemId(1), 0, 1).size(), 1u);  // budget: at least one
  EXPECT_TRUE(this->db().history(a, itemId(9), 0, 1 << 30).empty());

  // Age: with 1 day kept, versions replaced more than a day before now go.
  this->db().setLimits(a, LimitOverrides{std::nullopt, std::nullopt, std::nullopt, 1});
  // The account's own limit of 1 day wins over the default of 90, which puts the cutoff at 5500.
  // Revs 3 and 4 go and rev 5 stays.
  EXPECT_EQ(this->db().purgeHistory(5500 + 86'400'000, 90), 2);
  EXPECT_EQ(this->db().history(a, itemId(1), 0, 1 << 30).size(), 1u);
  EXPECT_EQ(this->db().account(a)->limits.historyDays, 1);
}

TYPED_TEST_P(StorageContract, TrafficRestartsWithEachMonth) {
  AccountId a = this->makeAccount("a@x.org");
  this->db().addTraffic(a, 24312, 100);
  this->db().addTraffic(a, 24312, 50);
  EXPECT_EQ(this->db().account(a)->trafficUsed, 150);
  // A new month starts from zero, so the total is 7 and not 157.
  this->db().addTraffic(a, 24313, 7);
  EXPECT_EQ(this->db().account(a)->trafficMonth, 24313);
  EXPECT_EQ(this->db().account(a)->trafficUsed, 7);
}

TYPED_TEST_P(StorageContract, AttemptsCountWithinTheirWindow) {
  EXPECT_EQ(this->db().attempts("k", 0, 1000).count, 0);
  EXPECT_EQ(this->db().recordFailure("k", 100, 1000).count, 1);
  Attempts second = this->db().recordFailure("k", 200, 1000);
  EXPECT_EQ(second.count, 2);
  // The window runs from the first failure and later ones do not extend it.
  EXPECT_EQ(second.windowStart, 100);
  EXPECT_EQ(second.lastAt, 200);
  // At 1099 the window that began at 100 is 999 old and still counts; at 1100 it is 1000 old and
  // over, so the next failure starts again at 1.
  EXPECT_EQ(this->db().attempts("k", 1099, 1000).count, 2);
  EXPECT_EQ(this->db().attempts("k", 1100, 1000).count, 0);
  EXPECT_EQ(this->db().recordFailure("k", 1100, 1000).count, 1);
  this->db().clearAttempts("k");
  EXPECT_EQ(this->db().attempts("k", 1100, 1000).count, 0);
  this->db().recordFailure("old", 10, 1000);
  // "k" was cleared above, so the one record removed is "old", last used at 10.
  EXPECT_EQ(this->db().purgeAttempts(50), 1);
}

TYPED_TEST_P(StorageContract, SettingsAndUpkeepOfSessionsAndDevices) {
  EXPECT_FALSE(this->db().setting("signup"));
  this->db().setSetting("signup", "closed");
  this->db().setSetting("signup", "open");
  EXPECT_EQ(this->db().setting("signup"), "open");

  // Created at 1000 while the second device joins at 5000, so a cutoff of 2000 falls between them
  // and each cleanup below removes exactly one.
  AccountId a = this->makeAccount("a@x.org", 1, 1000);
  ASSERT_EQ(this->db().addDevice(a, Device{"dev-2", "n", "desktop", 0, 0}, token(2), 5000, 10, std::nullopt).outcome,
            DeviceOutcome::added);
  EXPECT_EQ(this->db().expireSessions(2000), 1);
  EXPECT_EQ(this->db().session(token(1)).state, SessionState::unknown);
  EXPECT_EQ(this->db().removeStaleDevices(2000), 1);
  EXPECT_EQ(this->db().devices(a).size(), 1u);
  bool sawItems = false;
  // Nothing was pushed in this test, so the table must be reported even though it is empty.
  for (auto& [table, rows] : this->db().tableSizes()) sawItems = sawItems || (table == "items" && rows == 0);
  EXPECT_TRUE(sawItems);
  auto list = this->db().listAccounts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].email, "a@x.org");
  EXPECT_EQ(list[0].devices, 1);
}

TYPED_TEST_P(StorageContract, AnExportedAccountImportsWithEverySeqAndRev) {
  AccountId a = this->makeAccount("a@x.org");
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(this->push1(a, i, 0, i, "v" + std::to_string(i))[0].accepted);
  // This takes seq 4 and sends v1 to history; the blob below takes seq 5, the value the imported
  // account must show.
  ASSERT_TRUE(this->push1(a, 1, 1, 9, "v1b")[0].accepted);
  ASSERT_EQ(this->db().recordBlob(a, blobId('c'), 77, 5, 1 << 30).outcome, BlobRecordOutcome::recorded);
  // A zero byte followed by one that is not valid UTF-8 shows that the secret travels as raw
  // bytes, not as text.
  this->db().setTotpPending(a, std::string("\x00\xff", 2));
  auto dump = this->db().exportAccount(a);
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->items.size(), 3u);
  EXPECT_EQ(dump->history.size(), 1u);
  // The dump has to stand on its own, since the source account is gone before the import starts.
  ASSERT_TRUE(this->db().deleteAccount(a, 10));

  // Into a second store of the same kind (migrations go between kinds).
  auto scratch2 = this->scratch_ / "second";
  std::filesystem::create_directories(scratch2);
  auto other = TypeParam::open(scratch2);
  other->importAccount(*dump);
  // Looked up by the old id: an import keeps the account id, and the sessions come along with it.
  auto acc = other->account(a);
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->seq, 5);
  EXPECT_EQ(acc->totpPending, std::string("\x00\xff", 2));
  EXPECT_EQ(other->session(token(1)).state, SessionState::active);
  PullPage page = other->pull(a, 0, 200, 1 << 24);
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_EQ(page.items.back(), (ItemVersion{itemId(1), 2, "v1b"}));
  EXPECT_EQ(page.cursor, 5);
  // Pushes go on from the imported counters; the old change ids still repeat.
  auto res = other->push(a, {Change{itemId(1), 0, changeId(1), "again"}, Change{itemId(2), 1, changeId(20), "v2b"}},
                         20, HistoryPolicy{});
  // Change 1 survives only in the imported history, yet it is recognised as a repeat and answers
  // rev 1 rather than conflicting with rev 2. It takes no seq, so only item 2's update moves the
  // account from 5 to 6.
  EXPECT_EQ(res[0].rev, 1);
  EXPECT_EQ(res[1].rev, 2);
  EXPECT_EQ(other->account(a)->seq, 6);
  EXPECT_EQ(other->blobs(a).size(), 1u);
}

TYPED_TEST_P(StorageContract, ConcurrentPushesToOneAccountKeepSeqGaplessAndLoseNothing) {
  AccountId a = this->makeAccount("a@x.org");
  constexpr int kDevices = 8, kRounds = 25;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int d = 0; d < kDevices; ++d)
    threads.emplace_back([&, d] {
      for (int r = 0; r < kRounds; ++r) {
        // Each device owns its items and also fights over item 0.
        int own = 1 + d * kRounds + r;
        // Own numbers run from 1 to 200 without overlap. The pushes to item 0 carry change ids
        // from 10001 up, each different, so the losers are true conflicts and not repeats that
        // would be accepted.
        auto res = this->db().push(a,
                                   {Change{itemId(own), 0, changeId(own), "own"},
                                    Change{itemId(0), 0, changeId(10000 + own), "hot"}},
                                   1000, HistoryPolicy{});
        if (res.size() == 2 && res[0].accepted) accepted++;
        if (res.size() == 2 && res[1].accepted) accepted++;
      }
    });
  for (auto& t : threads) t.join();
  // Item 0 is accepted once (baseRev 0), every own item once.
  EXPECT_EQ(accepted.load(), kDevices * kRounds + 1);
  std::int64_t seq = this->db().account(a)->seq;
  // 8 * 25 + 1 is 201. Each accepted change takes one seq and a conflict takes none, so a larger
  // number would mean a gap and a smaller one a shared seq.
  EXPECT_EQ(seq, kDevices * kRounds + 1);
  PullPage page = this->db().pull(a, 0, 500, 1 << 24);
  EXPECT_EQ(static_cast<std::int64_t>(page.items.size()), seq);
  // Paging one by one meets every item exactly once.
  std::set<std::string> seen;
  std::int64_t cursor = 0;
  for (;;) {
    PullPage p = this->db().pull(a, cursor, 1, 1 << 24);
    // insert() reports false for an id already seen, which catches an item served on two pages.
    for (auto& it : p.items) EXPECT_TRUE(seen.insert(it.id).second);
    EXPECT_GT(p.cursor, cursor);
    cursor = p.cursor;
    if (!p.hasMore) break;
  }
  EXPECT_EQ(static_cast<std::int64_t>(seen.size()), seq);
  EXPECT_EQ(cursor, seq);
}

// Each TYPED_TEST_P above has to be named here as well; gtest reports an error for a test that is
// defined but left out of the list.
REGISTER_TYPED_TEST_SUITE_P(StorageContract, PushFollowsTheRuleTableInOrder,
                            PushAnswersOneResultPerChangeAndRepeatedIdsMeetTheNewRev,
                            PullPagesInSeqOrderWithEachItemOnceAtItsLatestVersion,
                            AccountsWithTheSameIdsStayApart, AccountCreationIsUniquePerEmailAndStoresWhatItWasGiven,
                            DeletedAccountLeavesDeadTokensTrashAndAFreeEmail,
                            DeviceLimitReplacementRevocationAndLogout,
                            EnvelopeAndCredentialsChangeOnlyAtTheExpectedVersion, TotpStepsCannotBeUsedTwice,
                            BlobsCountOnceMoveSeqAndDeleteOnlyAtTheGivenSeq, HistoryIsNewestFirstAndKeptByCountAndAge,
                            TrafficRestartsWithEachMonth, AttemptsCountWithinTheirWindow,
                            SettingsAndUpkeepOfSessionsAndDevices, AnExportedAccountImportsWithEverySeqAndRev,
                            ConcurrentPushesToOneAccountKeepSeqGaplessAndLoseNothing);

}  // namespace iw::server::contract

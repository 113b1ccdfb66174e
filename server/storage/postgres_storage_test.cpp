/*
 * Checks the PostgreSQL storage backend against a real server. The shared contract suite is
 * instantiated for it at the end, and the tests before that cover what only this backend can get
 * wrong: two nodes on one database, batched decisions, dropped connections and held locks. Tests
 * that store data ask TestPostgres for a database of their own, usually sign up through
 * makeAccount, and then push, pull or read back. Times are plain arguments, so expiry and windows
 * are tested without waiting.
 */
#include "storage/postgres_storage.h"

#include <pqxx/pqxx>

#include "storage/sqlite_storage.h"
#include "storage/storage_contract.h"
#include "storage/testing/test_postgres.h"

namespace iw::server {
namespace {

using testing::TestPostgres;

// Factory that the contract suite is instantiated with. The path is ignored because the data lives
// in the database server, which is why tests here can pass an empty one.
struct PostgresBackend {
  static std::unique_ptr<Storage> open(const std::filesystem::path&) {
    return openPostgresStorage(TestPostgres::shared().createDatabase());
  }
};

using contract::changeId;
using contract::itemId;
using contract::token;

// Signs up with one device at time 1000 and returns the new id. The uid and device id are built
// from the e-mail, so a second account in the same database needs another address. Tests that add
// devices later use other token numbers.
AccountId makeAccount(Storage& s, const std::string& email, int tokenNo) {
  NewAccount a{"uid-" + email, email, "v", "v", "c2FsdHNhbHRzYWx0c2FsdA==", {3, 67108864}, "{\"v\":2}"};
  Created c = s.createAccount(a, Device{"dev-" + email, "Linux", "desktop", 0, 0}, token(tokenNo), 1000);
  EXPECT_EQ(c.outcome, CreateOutcome::created);
  return c.id;
}

// Two server nodes share one database: every node sees what the others
// committed, and the per-account rules hold across them.
class TwoNodes : public ::testing::Test {
 protected:
  // Two Storage objects in one process stand for two server processes: each has its own pool of
  // three connections, and the tests let them meet only in the database.
  void SetUp() override {
    conninfo_ = TestPostgres::shared().createDatabase();
    PostgresOptions three;
    three.maxConnections = 3;
    a_ = openPostgresStorage(conninfo_, three);
    b_ = openPostgresStorage(conninfo_, three);
  }
  std::string conninfo_;
  std::unique_ptr<Storage> a_, b_;
};

// Six threads, three per node, each push 20 batches. A batch holds one item of the thread's own
// and one item that all threads fight over.
TEST_F(TwoNodes, PushesThroughBothNodesKeepOneGaplessSeqAndOneWinnerPerBaseRev) {
  AccountId acc = makeAccount(*a_, "a@x.org", 1);
  constexpr int kThreads = 6, kRounds = 20;
  std::vector<std::thread> threads;
  std::atomic<int> hotAccepted{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Storage& node = t % 2 ? *a_ : *b_;
      for (int r = 0; r < kRounds; ++r) {
        // Gives each thread its own range above 0: thread 0 uses 1 to 20, thread 5 uses 101 to
        // 120. Number 0 stays free for the contested item.
        int own = 1 + t * kRounds + r;
        // Both changes have baseRev 0, which is accepted only while the item does not exist. The
        // contested change gets a new changeId each time (5001 to 5120), so a loser is a true
        // conflict and not a repeat of the winner.
        auto res = node.push(acc,
                             {Change{itemId(own), 0, changeId(own), "own"},
                              Change{itemId(0), 0, changeId(5000 + own), "hot"}},
                             2000, HistoryPolicy{});
        if (res.at(1).accepted) hotAccepted++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hotAccepted.load(), 1);
  // 6 * 20 own items plus one contested winner make 121. A conflict that used up a seq would push
  // the number higher, and a lost update would leave it lower.
  EXPECT_EQ(b_->account(acc)->seq, kThreads * kRounds + 1);
  // Each node pages through the other's writes and meets every seq once.
  std::set<std::string> seen;
  std::int64_t cursor = 0;
  // The cursor from one node is handed to the other on the next page, so it must mean the same on
  // both. The limit of 7 forces many pages, and insert reports false for an item delivered twice.
  for (bool onA = true;; onA = !onA) {
    PullPage p = (onA ? *a_ : *b_).pull(acc, cursor, 7, 1 << 20);
    for (auto& it : p.items) EXPECT_TRUE(seen.insert(it.id).second) << it.id;
    cursor = p.cursor;
    if (!p.hasMore) break;
  }
  EXPECT_EQ(static_cast<int>(seen.size()), kThreads * kRounds + 1);
}

TEST_F(TwoNodes, SignUpsDeviceLimitsAndFailureCountsHoldAcrossNodes) {
  // The same e-mail on both nodes at once: exactly one account.
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // The uid, device id and token differ per thread, so the e-mail is the only value that can
      // clash.
      NewAccount n{"uid-" + std::to_string(t), "same@x.org", "v", "v", "s", {3, 67108864}, "{}"};
      Created c = (t % 2 ? *a_ : *b_).createAccount(n, Device{"d" + std::to_string(t), "n", "desktop", 0, 0},
                                                   token(10 + t), 1000);
      if (c.outcome == CreateOutcome::created) created++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  AccountId acc = a_->accountByEmail("same@x.org")->id;

  // Sign-ins racing for the last free device slot: only one gets it.
  std::atomic<int> added{0};
  // The threads were joined above. Destroying one that is still joinable would terminate the
  // process.
  threads.clear();
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // The limit is 2 and sign-up already took one slot, so six different devices compete for a
      // single place.
      DeviceAdded r = (t % 2 ? *a_ : *b_).addDevice(acc, Device{"e" + std::to_string(t), "n", "desktop", 0, 0},
                                                    token(20 + t), 2000, 2, std::nullopt);
      if (r.outcome == DeviceOutcome::added) added++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(added.load(), 1);
  EXPECT_EQ(b_->devices(acc).size(), 2u);

  threads.clear();
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // 6 threads * 5 calls give 30 failures under one key. If two nodes read the old count and
      // both wrote back count + 1, the total read below would fall short of 30.
      for (int i = 0; i < 5; ++i) (void)(t % 2 ? *a_ : *b_).recordFailure("ip:1", 5000, 60000);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(b_->attempts("ip:1", 5001, 60000).count, 30);
}

TEST_F(TwoNodes, OnlyOneNodeRunsARetentionJobAtATime) {
  AccountId acc = makeAccount(*a_, "a@x.org", 1);
  (void)acc;
  pqxx::connection other(conninfo_);
  pqxx::work holder(other);
  // Takes the advisory lock in a transaction of its own, as another node would. The number must
  // equal the key the backend uses for this job, or the call below would not be skipped and would
  // return 1.
  holder.exec("SELECT pg_advisory_xact_lock(" + std::to_string(0x49570000 + 2) + ")");  // the session job
  EXPECT_EQ(a_->expireSessions(5000), 0);  // skipped while another node runs it
  // A transaction-level advisory lock has no unlock call; ending the transaction releases it. The
  // next run then finds the one session from sign-up, which is older than the cutoff of 5000.
  holder.abort();
  EXPECT_EQ(a_->expireSessions(5000), 1);
}

TEST(PostgresStorage, SealedTextsComeBackByteForByte) {
  auto s = PostgresBackend::open({});
  AccountId acc = makeAccount(*s, "a@x.org", 1);
  const std::string odd("nul\0byte \xff\xfe not utf-8 \xe2\x82", 28);
  ASSERT_TRUE(s->push(acc, {Change{itemId(1), 0, changeId(1), odd}}, 2000, HistoryPolicy{})[0].accepted);
  // Replacing revision 1 moves the odd text into history, so the next check reads it from there
  // and not from the current item.
  ASSERT_TRUE(s->push(acc, {Change{itemId(1), 1, changeId(2), "next"}}, 3000, HistoryPolicy{})[0].accepted);
  EXPECT_EQ(s->history(acc, itemId(1), 0, 1 << 20).at(0).blob, odd);
  ASSERT_TRUE(s->putEnvelope(acc, 1, odd).stored);
  EXPECT_EQ(s->account(acc)->envelope, odd);
  ASSERT_EQ(s->addDevice(acc, Device{"dev-2", odd, odd, 0, 0}, token(2), 2000, 10, std::nullopt).outcome,
            DeviceOutcome::added);
  EXPECT_EQ(s->devices(acc).back().name, odd);
}

// Pushes are decided in memory per batch here; they must answer and store
// exactly what deciding change by change (as the SQLite backend does) gives.
TEST(PostgresStorage, DecidesABatchAsIfChangeByChange) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("iw-pg-batch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto lite = openSqliteStorage(dir / "server.db");
  auto pg = PostgresBackend::open({});
  AccountId a = makeAccount(*lite, "a@x.org", 1), b = makeAccount(*pg, "a@x.org", 1);

  std::vector<Change> first;  // more rows than one statement carries
  for (int i = 0; i < 1200; ++i) first.push_back({itemId(i), 0, changeId(i), "v" + std::to_string(i)});
  std::vector<Change> second = {
      {itemId(0), 1, changeId(5000), "edit"},       // accepted: rev 2, the first version replaced
      {itemId(0), 0, changeId(0), "late retry"},    // repeat of the version replaced just now: rev 1
      {itemId(0), 2, changeId(5000), "again"},      // repeat of the current one: rev 2
      {itemId(0), 2, changeId(5001), "second"},     // rev 3
      {itemId(1), 0, changeId(5002), "stale"},      // conflict with rev 1
      {itemId(1), 9, changeId(5003), "ahead"},      // rev 10
      {itemId(7000), 0, changeId(5004), "new"},     // rev 1
      {itemId(7000), 0, changeId(5005), "new too"}, // conflict with the one before
  };
  HistoryPolicy two{2};
  for (const auto* batch : {&first, &second}) {
    // The second batch meets the state left by the first, so it exercises stored versions as well
    // as versions made earlier in the same batch.
    auto x = lite->push(a, *batch, 3000, two), y = pg->push(b, *batch, 3000, two);
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].accepted, y[i].accepted) << i;
      EXPECT_EQ(x[i].rev, y[i].rev) << i;
      EXPECT_EQ(x[i].current, y[i].current) << i;
    }
  }
  auto x = lite->exportAccount(a), y = pg->exportAccount(b);
  // Flattens a dump into comparable tuples. History rows carry -1 in place of a seq, and the
  // vectors are compared in order, so both backends must also export in the same order.
  auto rows = [](const AccountDump& d) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::string, std::string>> out;
    for (auto& i : d.items) out.emplace_back(i.id, i.rev, i.seq, i.changeId, i.blob);
    for (auto& h : d.history) out.emplace_back(h.id, h.rev, -1, h.changeId, h.blob);
    return out;
  };
  EXPECT_EQ(rows(*x), rows(*y));
  // Accepted are the 1200 changes of the first batch and four of the second (edit, second, ahead,
  // new), so both should stand at 1204.
  EXPECT_EQ(x->account.seq, y->account.seq);
  std::filesystem::remove_all(dir);
}

TEST(PostgresStorage, CarriesOnAfterTheServerDropsItsConnections) {
  std::string conninfo = TestPostgres::shared().createDatabase();
  PostgresOptions two;
  two.maxConnections = 2;
  auto s = openPostgresStorage(conninfo, two);
  AccountId acc = makeAccount(*s, "a@x.org", 1);
  ASSERT_TRUE(s->push(acc, {Change{itemId(1), 0, changeId(1), "x"}}, 2000, HistoryPolicy{})[0].accepted);
  // A restart or failover of the database ends every open connection.
  pqxx::connection admin(conninfo);
  // Ends the backends of this database except the one running the query, so admin survives to do
  // it again below.
  pqxx::nontransaction(admin).exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname=current_database() AND pid<>pg_backend_pid()");
  // The pooled connection is dead by now, yet the caller sees no error and does not retry. The seq
  // of 2 below shows that the change was also applied just once.
  auto res = s->push(acc, {Change{itemId(2), 0, changeId(2), "y"}}, 2000, HistoryPolicy{});
  EXPECT_TRUE(res.at(0).accepted);
  EXPECT_EQ(s->account(acc)->seq, 2);
  // Again with both pooled connections idle: neither is handed out broken.
  std::vector<std::thread> readers;
  // Eight readers on a pool of two keep both connections in use, so that both are open and then
  // idle when the server ends them.
  for (int i = 0; i < 8; ++i)
    readers.emplace_back([&] {
      for (int n = 0; n < 5; ++n) (void)s->pull(acc, 0, 10, 1 << 20);
    });
  for (auto& t : readers) t.join();
  pqxx::nontransaction(admin).exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname=current_database() AND pid<>pg_backend_pid()");
  for (int i = 3; i <= 4; ++i)
    EXPECT_TRUE(s->push(acc, {Change{itemId(i), 0, changeId(i), "z"}}, 2000, HistoryPolicy{}).at(0).accepted) << i;
}

TEST(PostgresStorage, AWriterStuckBehindAHeldAccountLockGivesUp) {
  std::string conninfo = TestPostgres::shared().createDatabase();
  PostgresOptions options;
  // Replaces the default of 30 seconds so that the test fails over quickly.
  options.lockTimeoutMs = 200;
  auto s = openPostgresStorage(conninfo, options);
  AccountId acc = makeAccount(*s, "a@x.org", 1);
  {
    // Another node that took the account's lock and hangs.
    pqxx::connection other(conninfo);
    pqxx::work hung(other);
    // The row lock lasts until hung is destroyed at the end of the block, which rolls its
    // transaction back. Only then can the push after the block get through.
    hung.exec("SELECT seq FROM accounts WHERE id=" + std::to_string(acc) + " FOR UPDATE");
    EXPECT_THROW(s->push(acc, {Change{itemId(1), 0, changeId(1), "x"}}, 2000, HistoryPolicy{}), StorageError);
    EXPECT_EQ(s->pull(acc, 0, 10, 1 << 20).items.size(), 0u);  // readers never wait
  }
  EXPECT_TRUE(s->push(acc, {Change{itemId(1), 0, changeId(1), "x"}}, 2000, HistoryPolicy{}).at(0).accepted);
}

TEST(PostgresStorage, ReportsAnUnreachableDatabaseAsAStorageError) {
  // The short connect_timeout bounds the wait should the connection attempt not be refused at
  // once.
  EXPECT_THROW(openPostgresStorage("host=127.0.0.1 port=1 user=postgres dbname=x connect_timeout=2"), StorageError);
}

}  // namespace

namespace contract {
// GoogleTest needs this in the namespace where the suite was registered, hence the separate
// contract block.
INSTANTIATE_TYPED_TEST_SUITE_P(Postgres, StorageContract, ::testing::Types<PostgresBackend>);
}

}  // namespace iw::server

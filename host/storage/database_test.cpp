/*
 * Runs boot and reset_local_data against real encrypted files in temporary folders, and checks the
 * answers, the error texts, the stored key and what is left on disk. The Boot fixture keeps the
 * folder apart from the host, so a test can drop the host and build another to play the next
 * process start; Reset inherits this. Whether SQL answers or fails with "database is not open"
 * shows if the host's slot holds a connection. Some tests go below the named commands, to
 * obtainDatabaseKey, openDatabase or iw::boot, to supply their own secret store, database name or
 * data directory.
 */
#include "storage/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/command_handlers.h"
#include "storage/sql_execute.h"
#include "storage/storage_test_host.h"

namespace iw {
namespace {

namespace fs = std::filesystem;
using testing::StorageHost;
using testing::TempDir;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sets a variable, or unsets it for a null value, and puts back what it found when destroyed.
// Nested instances for one name unwind correctly because locals are destroyed in reverse order.
// The environment belongs to the whole process, so don't create one while other threads may read
// it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, because setenv or unsetenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was absent is unset again, which differs from leaving it set to an empty
    // value.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

struct Boot : ::testing::Test {
  TempDir dir;
  // Declared before the host, so an address in the developer's environment is already cleared when
  // the host is built.
  ScopedEnv api{"INKWARDEN_API_URL", nullptr};
  std::unique_ptr<StorageHost> h = std::make_unique<StorageHost>(dir.path());

  // Empty when no key is stored. The Result is dereferenced unchecked, so call this only while the
  // store can be read.
  std::string storedKey() { return h->secrets.keychainGet(kDatabaseKeyName)->value_or(""); }
  // A new process on the same data directory and secret store contents.
  void restart() {
    // The secrets live inside the host and a new host starts without them, so the key is copied
    // out before the old host is replaced.
    auto key = h->secrets.keychainGet(kDatabaseKeyName);
    h = std::make_unique<StorageHost>(dir.path());
    if (key.ok() && key->has_value()) (void)h->secrets.keychainSet(kDatabaseKeyName, **key);
  }
};

TEST_F(Boot, FirstStartCreatesTheKeyAndTheFileAndAnswersTheFacts) {
  h = std::make_unique<StorageHost>(dir.path(), std::vector<std::string>{"ru_RU.UTF-8"});
  auto r = h->named("boot");
  ASSERT_TRUE(r.ok()) << r.error();
  // Pins the major version and the edition but leaves the minor and patch numbers free.
  EXPECT_TRUE(std::regex_match(r->json["cipherVersion"].get<std::string>(), std::regex(R"(4\.\d+\.\d+ community)")))
      << r->json["cipherVersion"];
  EXPECT_EQ(r->json["created"], true);
  EXPECT_EQ(r->json["apiUrl"], IW_DEFAULT_API_URL);
  EXPECT_EQ(r->json["lang"], "ru");
  std::vector<std::string> members;
  for (const auto& item : r->json.items()) members.push_back(item.key());
  // Compared as a list, so the order counts too: the members come as boot wrote them, not sorted
  // by name.
  EXPECT_EQ(members, (std::vector<std::string>{"cipherVersion", "created", "apiUrl", "lang"}));
  EXPECT_TRUE(std::regex_match(storedKey(), std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(fs::exists(h->databaseFile()));
}

TEST_F(Boot, OpensInWalModeWithTheConnectionSettings) {
  ASSERT_TRUE(h->named("boot").ok());
  // synchronous 2 is SQLite's number for FULL, and 5000 is kBusyTimeoutMs. user_version stays 0
  // because opening the database sets no schema version.
  const std::pair<const char*, nlohmann::json> expected[] = {
      {"PRAGMA journal_mode", "wal"}, {"PRAGMA synchronous", 2},       {"PRAGMA foreign_keys", 1},
      {"PRAGMA secure_delete", 1},    {"PRAGMA busy_timeout", 5000},   {"PRAGMA user_version", 0},
  };
  for (const auto& [pragma, value] : expected) {
    auto rows = h->sql(pragma);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->json.size(), 1u) << pragma;
    EXPECT_EQ(rows->json[0].begin().value(), value) << pragma;
  }
}

TEST_F(Boot, ReopensAnExistingDatabaseWithItsKey) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(h->sql("INSERT INTO t VALUES (?1)", {"kept"}).ok());
  const std::string key = storedKey();
  restart();
  auto r = h->named("boot");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json["created"], false);
  EXPECT_EQ(storedKey(), key);
  EXPECT_EQ(h->sql("SELECT x FROM t")->json, Json::parse(R"([{"x":"kept"}])"));
}

TEST_F(Boot, CreatesANewFileWithTheKeptKeyWhenTheFileWasDeleted) {
  ASSERT_TRUE(h->named("boot").ok());
  const std::string key = storedKey();
  restart();
  // Removed only after restart() has dropped the old host. fs::remove does not fail on a missing
  // name, so it doesn't matter whether closing already took the companion files away.
  fs::remove(h->databaseFile());
  fs::remove(h->databaseFile().string() + "-wal");
  fs::remove(h->databaseFile().string() + "-shm");
  auto r = h->named("boot");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json["created"], true);
  EXPECT_EQ(storedKey(), key);
}

TEST_F(Boot, RefusesAnExistingFileWhoseKeyIsGoneAndLeavesBoth) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  // Closes the old connection first, so its final checkpoint is in the file before the bytes are
  // read for comparison.
  h.reset();
  h = std::make_unique<StorageHost>(dir.path());  // the secret store lost the key
  const std::string before = readFile(h->databaseFile());
  EXPECT_EQ(h->named("boot").error(), "key_missing");
  // obtainDatabaseKey refuses before openDatabase is reached, so not one byte may differ.
  EXPECT_EQ(readFile(h->databaseFile()), before);
  EXPECT_FALSE(h->secrets.keychainGet(kDatabaseKeyName)->has_value()) << "no new key for an existing file";
  EXPECT_EQ(h->sql("SELECT 1").error(), "database is not open");
}

TEST_F(Boot, ChecksTheStoredKeyText) {
  struct Case {
    std::string key;
    bool accepted;
  };
  const Case cases[] = {
      {std::string(64, 'A') , true},
      {"0123456789ABCDEFabcdef0123456789abcdef0123456789ABCDEF0123456789", true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {std::string(63, 'a') + "'", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir fresh;
    StorageHost host(fresh.path());
    ASSERT_TRUE(host.secrets.keychainSet(kDatabaseKeyName, c.key).ok());
    auto r = host.named("boot");
    if (c.accepted) {
      EXPECT_TRUE(r.ok()) << c.key << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), "invalid database key") << c.key;
      // The text is checked before SQLite opens anything, so a refused key must not leave even an
      // empty file behind.
      EXPECT_FALSE(fs::exists(host.databaseFile())) << c.key;
    }
  }
}

TEST_F(Boot, ReportsAWrongKeyWithoutWritingToStandardError) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  restart();
  ASSERT_TRUE(h->secrets.keychainSet(kDatabaseKeyName, std::string(64, '7')).ok());
  ::testing::internal::CaptureStderr();
  auto r = h->named("boot");
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.error(), "database cannot be opened with this key: file is not a database");
  EXPECT_EQ(stderrText, "");
  EXPECT_EQ(h->sql("SELECT 1").error(), "database is not open") << "a failed boot leaves the slot as it was";
}

TEST_F(Boot, KeepsTheOpenConnectionWhenABootFails) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  h->secrets.setFailure("the keyring is locked");
  // The key is read before the slot is touched, so the exchange that would replace the connection
  // never happens.
  EXPECT_EQ(h->named("boot").error(), "keychain: the keyring is locked");
  EXPECT_TRUE(h->sql("SELECT count(*) FROM t").ok());
}

TEST_F(Boot, FailsWithTheKeychainTextBeforeTouchingTheFile) {
  h->secrets.setFailure("the keyring is locked");
  EXPECT_EQ(h->named("boot").error(), "keychain: the keyring is locked");
  EXPECT_FALSE(fs::exists(h->databaseFile()));
}

// Stores that lose or garble the new key: a database must never be created
// with a key that cannot be read back.
class UnreliableSecretStore : public SecretStore {
 public:
  enum class Mode { Forget, Garble, FailRead } mode;
  explicit UnreliableSecretStore(Mode m) : mode(m) {}
  // Answers "no key" until one is written, which sends obtainDatabaseKey down its create path;
  // mode only decides what the read-back sees.
  Result<std::optional<std::string>> keychainGet(std::string_view) override {
    if (!written) return std::optional<std::string>();
    if (mode == Mode::FailRead) return fail("keychain: read failed");
    // A well-formed key text, so only the comparison with the key just made can catch it.
    if (mode == Mode::Garble) return std::optional<std::string>(std::string(64, '0'));
    return std::optional<std::string>();
  }
  Result<void> keychainSet(std::string_view, std::string_view) override {
    written = true;
    return success();
  }
  Result<void> keychainDelete(std::string_view) override { return success(); }
  bool written = false;
};

TEST(BootWithAnUnreliableKeychain, RefusesAKeyThatDidNotPersist) {
  using Mode = UnreliableSecretStore::Mode;
  const std::pair<Mode, std::string> cases[] = {
      {Mode::Forget, "keychain did not persist the database key"},
      {Mode::Garble, "keychain did not persist the database key"},
      {Mode::FailRead, "keychain: read failed"},
  };
  for (const auto& [mode, text] : cases) {
    TempDir dir;
    UnreliableSecretStore store(mode);
    // false stands for no database file; with true the answer would be "key_missing" before
    // anything is written.
    auto key = obtainDatabaseKey(store, false);
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), text);
    // Shows that the refusal came from the read-back and not from an earlier exit.
    EXPECT_TRUE(store.written);
  }
}

TEST(BootOpen, ReportsAnUnusableDataDirectoryWithTheOpenStage) {
  TempDir parent;
  std::ofstream(parent.path() / "file") << "x";
  // std::filesystem::exists reports both paths as absent rather than as errors, so boot goes on to
  // make a key and the failure comes from SQLite's open.
  const std::pair<fs::path, std::string> cases[] = {
      {parent.path() / "missing", "open: unable to open database file"},
      {parent.path() / "file", "open: unable to open database file"},
  };
  for (const auto& [dataDir, text] : cases) {
    testing::FakeHost<> fake(dataDir);
    HostContext& host = fake.host;
    const auto noArguments = nlohmann::json::object();
    auto r = iw::boot(host, CommandArgs{noArguments, {}, {}});
    ASSERT_FALSE(r.ok()) << dataDir;
    EXPECT_EQ(r.error(), text);
  }
}

// The name is a file: URI, which works because openDatabase passes SQLITE_OPEN_URI. Key, cipher
// and first read all succeed, leaving the journal mode as the one reason to refuse.
TEST(OpenDatabase, RefusesAConnectionThatDidNotSwitchToWal) {
  // An in-memory database keeps its "memory" journal whatever is asked.
  auto opened = openDatabase("file:walcheck?mode=memory", std::string(64, 'a'));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "journal mode is memory, not wal");
}

TEST_F(Boot, ChecksTheApiUrlAfterOpeningTheDatabase) {
  // boot puts the new connection in its slot before it looks at the address, so this error still
  // leaves a usable database.
  ScopedEnv bad("INKWARDEN_API_URL", "http://sync.example.com");
  EXPECT_EQ(h->named("boot").error(), "API url must be https (http is allowed only for localhost)");
  EXPECT_TRUE(h->sql("SELECT 1").ok()) << "the database stays open";
  // Overrides the bad value while both objects live. The trailing slashes must be gone from the
  // answer.
  ScopedEnv good("INKWARDEN_API_URL", "http://localhost:8080/v1//");
  EXPECT_EQ(h->named("boot")->json["apiUrl"], "http://localhost:8080/v1");
}

TEST_F(Boot, ReplacesTheConnectionWhenCalledAgain) {
  ASSERT_TRUE(h->named("boot").ok());
  // Holding the old Database keeps its address from being reused, which makes the inequality below
  // meaningful, and leaves a use count of 1 once the slot has let go.
  auto first = h->state.database.db;
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  auto again = h->named("boot");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->json["created"], false);
  EXPECT_NE(h->state.database.db, first);
  EXPECT_EQ(first.use_count(), 1) << "the slot let go of the old connection";
  EXPECT_TRUE(h->sql("SELECT count(*) FROM t").ok());
}

// The connection is opened with SQLITE_OPEN_NOMUTEX, so threads sharing it depend on Database's
// own mutex. 8 threads of 50 inserts must give 400 rows.
TEST_F(Boot, SerialisesConcurrentStatementsOnTheOneConnection) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(n INTEGER)").ok());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(h->sql("INSERT INTO t VALUES (?1)", {t * 100 + i}).ok());
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(h->sql("SELECT count(*) AS n FROM t")->json[0]["n"], 400);
}

// Inherits the whole fixture just to give the reset tests a suite name of their own.
struct Reset : Boot {};

// No boot came first: removing absent files is ignored, the blob list is empty, and deleting a key
// that isn't there must count as success.
TEST_F(Reset, AnswersNullWithNothingToRemove) {
  auto r = h->named("reset_local_data");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->json, nullptr);
}

TEST_F(Reset, RemovesTheDatabaseItsFilesEveryBlobAndTheKeyOnly) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(h->putBlob(std::string(64, 'a'), "one").ok());
  ASSERT_TRUE(h->putBlob(std::string(64, 'b'), "two").ok());
  // Planted by hand, because a database in WAL mode leaves no rollback journal of its own.
  std::ofstream(h->databaseFile().string() + "-journal") << "stale";
  // A second secret in the same store, to show that reset deletes kDatabaseKeyName and nothing
  // else.
  ASSERT_TRUE(h->secrets.keychainSet("iw.masterKey.v1", "page secret").ok());
  const std::string oldKey = storedKey();

  auto r = h->named("reset_local_data");
  ASSERT_TRUE(r.ok()) << r.error();
  for (auto suffix : {"", "-wal", "-shm", "-journal"})
    EXPECT_FALSE(fs::exists(h->databaseFile().string() + suffix)) << suffix;
  EXPECT_EQ(h->named("blob_list")->json, nlohmann::json::array());
  EXPECT_FALSE(h->secrets.keychainGet(kDatabaseKeyName)->has_value());
  EXPECT_EQ(h->secrets.keychainGet("iw.masterKey.v1")->value_or(""), "page secret");
  EXPECT_EQ(h->sql("SELECT 1").error(), "database is not open");

  auto again = h->named("boot");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->json["created"], true);
  // With both file and key gone, boot takes the first-start path and makes a new random key.
  EXPECT_NE(storedKey(), oldKey);
}

TEST_F(Reset, FailsWithTheKeychainTextWhenTheKeyCannotBeDeleted) {
  ASSERT_TRUE(h->named("boot").ok());
  h->secrets.setFailure("the keyring is locked");
  EXPECT_EQ(h->named("reset_local_data").error(), "keychain: the keyring is locked");
  // The key is deleted last, so the files are already gone when it fails. The next boot can then
  // create a new file with the kept key; the opposite order could leave a file without its key.
  EXPECT_FALSE(fs::exists(h->databaseFile()));
}

TEST_F(Reset, FailsWithTheFileSystemTextWhenTheBlobFolderCannotBeListed) {
  ASSERT_TRUE(h->named("boot").ok());
  fs::remove_all(h->state.blobsDir);
  EXPECT_EQ(h->named("reset_local_data").error(), "No such file or directory");
}

// A statement still running when reset removes the files finishes on the old
// connection; closing that connection afterwards must not touch the files of
// the database created in the meantime.
TEST_F(Reset, LetsARunningStatementFinishWithoutHarmToTheNextDatabase) {
  ASSERT_TRUE(h->named("boot").ok());
  // Signals only that the thread is running. The sleep below gives the query time to begin but
  // can't guarantee it, so the thread accepts either outcome.
  std::promise<void> started;
  std::thread slow([&] {
    started.set_value();
    auto r = h->sql(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000) SELECT count(*) AS n FROM c");
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "database is not open") << "only if reset came first";
    }
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(h->named("reset_local_data").ok());
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(h->sql("INSERT INTO t VALUES ('committed')").ok());
  // Waits until the statement has let go of the old connection, so the check below runs after that
  // connection has closed.
  slow.join();

  // A second connection sees only what is on disk, as the next start would.
  auto other = openDatabase(h->databaseFile(), storedKey());
  ASSERT_TRUE(other.ok()) << other.error();
  auto rows = executeSql(*other->database, "SELECT x FROM t", nlohmann::json::array());
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(*rows, Json::parse(R"([{"x":"committed"}])"));
}

// Note text, its words as the full-text index stores them, and a Cyrillic
// line, none of which may appear in the files.
TEST_F(Boot, KeepsNoNoteTextInTheDatabaseOrItsLog) {
  ASSERT_TRUE(h->named("boot").ok());
  ASSERT_TRUE(h->sql("CREATE TABLE notes(id TEXT PRIMARY KEY, title TEXT, body TEXT)").ok());
  ASSERT_TRUE(
      h->sql("CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2')").ok());
  const std::string title = "Quarterly zephyr budget";
  const std::string body = "Marmalade xylophone conspiracy; Съешь же ещё этих мягких французских булок";
  for (int i = 0; i < 50; ++i) {
    const std::string id = "note-" + std::to_string(i);
    ASSERT_TRUE(h->sql("INSERT INTO notes VALUES (?1, ?2, ?3)", {id, title, body}).ok());
    ASSERT_TRUE(h->sql("INSERT INTO notes_fts(rowid, title, body) VALUES (?1, ?2, ?3)", {i + 1, title, body}).ok());
  }
  const std::string db = readFile(h->databaseFile());
  const std::string wal = readFile(h->databaseFile().string() + "-wal");
  // Without this, an empty log would pass the searches below and prove nothing.
  ASSERT_GT(wal.size(), 0u) << "the commits are still in the log";
  // "marmalade" is lower case because the unicode61 tokenizer folds case before indexing, while
  // "Quarterly" is looked for as typed. The last two would come from the schema, not from a note.
  for (const char* needle : {"Quarterly", "zephyr", "marmalade", "xylophone", "conspiracy", "французских", "булок",
                             "note-7", "notes_fts", "CREATE TABLE"}) {
    EXPECT_EQ(db.find(needle), std::string::npos) << needle;
    EXPECT_EQ(wal.find(needle), std::string::npos) << needle;
  }
  EXPECT_EQ(db.find(storedKey()), std::string::npos);
  // Finding all 50 rows through the open connection shows the text really was stored, so its
  // absence from the raw bytes is due to encryption.
  EXPECT_EQ(h->sql("SELECT count(*) AS n FROM notes_fts WHERE notes_fts MATCH 'xylophone'")->json[0]["n"], 50);
}

}  // namespace
}  // namespace iw

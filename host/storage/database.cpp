#include "storage/database.h"

#include "common/random.h"

namespace iw {
namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string messageOf(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

// Runs a query expected to answer one row and hands back its first column as
// text (std::nullopt for no row or a NULL value).
Result<std::optional<std::string>> queryText(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  SqliteStatement stmt(raw);
  if (rc != SQLITE_OK) return fail(messageOf(db, rc));
  if (!stmt) return fail("not a statement");
  rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return fail(messageOf(db, rc));
  const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(std::string(reinterpret_cast<const char*>(text),
                                                static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0))));
}

Result<void> runBatch(sqlite3* db, const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return success();
  std::string text = error ? error : messageOf(db, rc);
  sqlite3_free(error);
  return fail(std::move(text));
}

}  // namespace

bool isDatabaseKeyText(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Result<std::string> obtainDatabaseKey(SecretStore& secrets, bool fileExists) {
  auto stored = secrets.keychainGet(kDatabaseKeyName);
  if (!stored) return std::move(stored).takeError();
  if (stored->has_value()) {
    if (!isDatabaseKeyText(**stored)) return fail("invalid database key");
    return std::move(**stored);
  }
  // A new key would make the existing file unreadable for good: the user
  // decides whether to erase it.
  if (fileExists) return fail("key_missing");
  auto key = makeHexToken(32);
  if (!key) return std::move(key).takeError();
  if (auto stored = secrets.keychainSet(kDatabaseKeyName, *key); !stored) return std::move(stored).takeError();
  auto readBack = secrets.keychainGet(kDatabaseKeyName);
  if (!readBack) return std::move(readBack).takeError();
  if (!readBack->has_value() || **readBack != *key) return fail("keychain did not persist the database key");
  return std::move(*key);
}

Result<OpenedDatabase> openDatabase(const std::filesystem::path& file, std::string_view hexKey) {
  if (!isDatabaseKeyText(hexKey)) return fail("invalid database key");
  sqlite3* raw = nullptr;
  // The connection is always used under Database's own mutex, so SQLite's
  // per-connection mutex would only add cost.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  SqliteConnection db(raw);
  if (rc != SQLITE_OK) return fail("open: " + messageOf(db.get(), rc));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

  // A raw key: SQLCipher takes the 32 bytes as they are, with no key derivation.
  std::string keyStatement = "PRAGMA key = \"x'";
  keyStatement.append(hexKey);
  keyStatement.append("'\";");
  auto keyed = runBatch(db.get(), keyStatement.c_str());
  if (!keyed) return fail("key: " + keyed.error());

  // Plain SQLite ignores PRAGMA key and would store everything in the clear.
  auto version = queryText(db.get(), "PRAGMA cipher_version");
  if (!version || !version->has_value() || (*version)->empty())
    return fail("SQLCipher is not available: database would be stored unencrypted");

  // A wrong key is accepted by PRAGMA key and shows only at the first read.
  if (auto readable = queryText(db.get(), "SELECT count(*) FROM sqlite_master"); !readable)
    return fail("database cannot be opened with this key: " + readable.error());

  auto mode = queryText(db.get(), "PRAGMA journal_mode = WAL");
  if (!mode) return std::move(mode).takeError();
  // SQLite answers the mode it ended up in rather than failing, for example
  // for an in-memory database; the durability of commits depends on WAL.
  if (!mode->has_value() || sqlite3_stricmp((*mode)->c_str(), "wal") != 0)
    return fail("journal mode is " + mode->value_or("unknown") + ", not wal");

  if (auto set = runBatch(db.get(), "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;");
      !set)
    return std::move(set).takeError();

  return OpenedDatabase{std::make_shared<Database>(std::move(db)), std::move(**version)};
}

}  // namespace iw

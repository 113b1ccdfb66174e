#pragma once
// The encrypted database: one SQLCipher connection shared by every command,
// used by one caller at a time.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "storage/secret_store.h"
#include "storage/sqlite_handle.h"

namespace iw {

inline constexpr std::string_view kDatabaseKeyName = "iw.dbKey.v1";
inline constexpr std::string_view kDatabaseFileName = "inkwarden.db";
// SQLite's companion files: the database name with these appended.
inline constexpr std::string_view kDatabaseCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

class Database {
 public:
  explicit Database(SqliteConnection connection) : connection_(std::move(connection)) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs f(sqlite3*) with the connection locked for the whole call.
  template <class F>
  auto withConnection(F&& f) {
    std::lock_guard lock(mutex_);
    return f(connection_.get());
  }

 private:
  std::mutex mutex_;
  SqliteConnection connection_;
};

struct OpenedDatabase {
  std::shared_ptr<Database> database;
  std::string cipherVersion;
};

// Opens (creating it if missing) and unlocks the database file with the raw
// key of 64 hexadecimal characters, proves that encryption is active, switches
// to write-ahead logging and sets the connection's pragmas.
Result<OpenedDatabase> openDatabase(const std::filesystem::path& file, std::string_view hexKey);

// True for exactly 64 characters 0-9, a-f, A-F.
bool isDatabaseKeyText(std::string_view key);

// The database key from the secret store, created on first use. fileExists
// tells whether the database file was there when boot began: a missing key
// for an existing file is "key_missing", never a new key.
Result<std::string> obtainDatabaseKey(SecretStore& secrets, bool fileExists);

}  // namespace iw

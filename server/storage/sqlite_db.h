#pragma once
// A thin layer over libsqlite3: owning handles, prepared statements with
// positional binding, and a transaction guard that rolls back unless
// committed. Every failure throws StorageError with SQLite's text.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace iw::server::sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);
  sqlite3* get() const { return db_.get(); }
  void exec(const char* sql);
  std::int64_t changes() const { return sqlite3_changes64(db_.get()); }

 private:
  std::unique_ptr<sqlite3, ConnectionCloser> db_;
};

// Values bound in call order; the column getters read the current row.
class Statement {
 public:
  Statement(Connection& db, const char* sql);

  Statement& bind(std::int64_t v);
  Statement& bind(int v) { return bind(static_cast<std::int64_t>(v)); }
  Statement& bind(std::string_view text);
  Statement& bind(const std::string& text) { return bind(std::string_view(text)); }
  Statement& bind(const char* text) { return bind(std::string_view(text)); }
  Statement& bindBlob(std::string_view bytes);
  Statement& bindBlob(const std::string& bytes) { return bindBlob(std::string_view(bytes)); }
  Statement& bind(const std::optional<std::int64_t>& v);
  Statement& bindBlob(const std::optional<std::string>& bytes);

  // True while there is a row; a statement without rows answers false once.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::int64_t integer(int col) const;
  std::optional<std::int64_t> optionalInteger(int col) const;
  std::string text(int col) const;
  std::optional<std::string> optionalBlob(int col) const;
  bool isNull(int col) const;

 private:
  Connection& db_;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
  int next_ = 1;
};

class Transaction {
 public:
  // immediate: takes the write lock at once, so no write of another
  // connection can slip in between this transaction's reads and writes.
  Transaction(Connection& db, bool immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& db_;
  bool open_ = true;
};

}  // namespace iw::server::sqlite

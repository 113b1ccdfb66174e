#include "storage/sqlite_db.h"

#include "storage/storage.h"

namespace iw::server::sqlite {
namespace {

[[noreturn]] void failWith(sqlite3* db, const char* what) {
  throw StorageError(std::string("sqlite: ") + what + ": " + sqlite3_errmsg(db));
}

}  // namespace

Connection::Connection(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  db_.reset(raw);
  if (rc != SQLITE_OK) {
    if (!raw) throw StorageError("sqlite: open: out of memory");
    failWith(raw, "open");
  }
  sqlite3_extended_result_codes(raw, 1);
  // Pushes of one account wait for each other instead of failing; a writer
  // holds the lock only for one request's transaction.
  sqlite3_busy_timeout(raw, 30000);
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA journal_mode=WAL");
  // FULL: a commit survives power loss, not only a killed process.
  exec("PRAGMA synchronous=FULL");
}

void Connection::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db_.get());
    sqlite3_free(err);
    throw StorageError("sqlite: " + message);
  }
}

Statement::Statement(Connection& db, const char* sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr) != SQLITE_OK) failWith(db.get(), "prepare");
  stmt_.reset(raw);
}

Statement& Statement::bind(std::int64_t v) {
  if (sqlite3_bind_int64(stmt_.get(), next_++, v) != SQLITE_OK) failWith(db_.get(), "bind");
  return *this;
}

Statement& Statement::bind(std::string_view text) {
  if (sqlite3_bind_text64(stmt_.get(), next_++, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    failWith(db_.get(), "bind");
  return *this;
}

Statement& Statement::bindBlob(std::string_view bytes) {
  // A zero-length blob must not bind as NULL.
  static const char empty = 0;
  const void* data = bytes.empty() ? &empty : bytes.data();
  if (sqlite3_bind_blob64(stmt_.get(), next_++, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    failWith(db_.get(), "bind");
  return *this;
}

Statement& Statement::bind(const std::optional<std::int64_t>& v) {
  if (v) return bind(*v);
  if (sqlite3_bind_null(stmt_.get(), next_++) != SQLITE_OK) failWith(db_.get(), "bind");
  return *this;
}

Statement& Statement::bindBlob(const std::optional<std::string>& bytes) {
  if (bytes) return bindBlob(std::string_view(*bytes));
  if (sqlite3_bind_null(stmt_.get(), next_++) != SQLITE_OK) failWith(db_.get(), "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  failWith(db_.get(), "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_.get(), col); }

std::optional<std::int64_t> Statement::optionalInteger(int col) const {
  if (isNull(col)) return std::nullopt;
  return integer(col);
}

std::string Statement::text(int col) const {
  const void* p = sqlite3_column_blob(stmt_.get(), col);
  int n = sqlite3_column_bytes(stmt_.get(), col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Statement::optionalBlob(int col) const {
  if (isNull(col)) return std::nullopt;
  return text(col);
}

bool Statement::isNull(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }

Transaction::Transaction(Connection& db, bool immediate) : db_(db) {
  db_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace iw::server::sqlite

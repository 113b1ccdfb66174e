#pragma once
// Owning handles for SQLite objects: every connection and statement is
// released on every path out of a function, errors included.
#include <sqlite3.h>

#include <memory>

namespace iw {

struct SqliteConnectionCloser {
  // close_v2 defers the close while a statement is still alive instead of failing.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteStatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteConnectionCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

}  // namespace iw

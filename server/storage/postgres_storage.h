#pragma once
// The shared backend: one PostgreSQL database that several server nodes use at
// once. Nodes keep no state of their own, so any node may answer any request.
// Every write that moves an account's seq first locks that account's row, so
// seq order is commit order per account while accounts write in parallel;
// pulls read one REPEATABLE READ snapshot.
#include <memory>
#include <string>

#include "storage/storage.h"

namespace iw::server {

struct PostgresOptions {
  // Connections this node opens at most; callers beyond that wait for one.
  int maxConnections = 0;  // 0: twice the processor count, at least 4
  // A write that waits longer for an account's lock fails (and is retried
  // by the client) instead of holding a request for ever.
  int lockTimeoutMs = 30'000;
  // A connection idle inside a transaction this long (a hung node) is ended
  // by the database, which releases its locks.
  int idleInTransactionMs = 60'000;
};

// conninfo: a libpq connection string or postgresql:// URL. Creates the
// schema on first use (nodes starting together take turns).
std::unique_ptr<Storage> openPostgresStorage(const std::string& conninfo, PostgresOptions options = {});

}  // namespace iw::server

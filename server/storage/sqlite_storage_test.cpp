/*
 * Runs the shared storage contract suite against the SQLite backend, through an adapter type that
 * opens server.db under the given path.
 */
#include "storage/sqlite_storage.h"
#include "storage/storage_contract.h"

namespace iw::server {
namespace {

struct SqliteBackend {
  static std::unique_ptr<Storage> open(const std::filesystem::path& scratch) {
    return openSqliteStorage(scratch / "server.db");
  }
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, StorageContract, ::testing::Types<SqliteBackend>);
}

}  // namespace iw::server

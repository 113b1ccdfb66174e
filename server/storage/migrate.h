#pragma once
// Copies accounts from one backend to another (the embedded SQLite file to a
// shared PostgreSQL database, folder blobs to an S3 bucket) keeping every id,
// seq and rev, so devices carry on with their cursors and base revs as if
// nothing had happened. Run it with the server stopped.
//
// Per account, blob objects are copied before the rows that name them, and
// the rows go in one transaction; an interrupted run can simply be started
// again: accounts already copied whole are skipped.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "storage/blob_store.h"
#include "storage/storage.h"

namespace iw::server {

struct MigrationReport {
  std::int64_t accounts = 0;
  std::int64_t skipped = 0;  // already in the target from an earlier run
  std::int64_t items = 0;
  std::int64_t blobs = 0;
  std::int64_t blobBytes = 0;
};

// fromBlobs/toBlobs: null when the blobs stay where they are. settingKeys:
// the server settings to carry over. Throws StorageError naming the account
// when the target holds a different account under its id or e-mail, or a row
// names an object that is missing.
MigrationReport migrateAccounts(Storage& from, Storage& to, BlobStore* fromBlobs, BlobStore* toBlobs,
                                const std::vector<std::string>& settingKeys, std::ostream& progress);

}  // namespace iw::server

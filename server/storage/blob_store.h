#pragma once
// Where sealed attachment bytes live: a folder on the server's disk or an
// S3-compatible bucket. Objects are named by (account, blob id), so two
// accounts never share one. The database is the truth about which blobs an
// account has: an object is written before its row and removed after it, so
// a row never names a missing object, while objects without a row (left by a
// crash between the two steps) are swept later.
//
// Failures of the store itself throw StorageError.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/storage.h"

namespace iw::server {

struct BlobObject {
  AccountId accountId = 0;
  std::string blobId;
  std::int64_t size = 0;
  std::int64_t modifiedAt = 0;  // ms since the epoch
};

class BlobStore {
 public:
  virtual ~BlobStore() = default;
  // Stores the bytes whole or not at all: a reader never sees part of them,
  // and once put returns they survive a crash. Replaces an existing object.
  virtual void put(AccountId account, const std::string& blobId, std::string_view bytes) = 0;
  // The bytes, or none when there is no such object.
  virtual std::optional<std::string> get(AccountId account, const std::string& blobId) = 0;
  // Success also when there was no such object.
  virtual void remove(AccountId account, const std::string& blobId) = 0;
  // Calls visit for every object (order unspecified), for the orphan sweep
  // and the consistency check.
  virtual void list(const std::function<void(const BlobObject&)>& visit) = 0;
};

}  // namespace iw::server

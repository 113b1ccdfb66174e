#pragma once
// The retention jobs that keep every table and the blob store bounded: old
// history, idle sessions, forgotten devices, expired deleted-account tokens,
// rate-limit counters, trashed blobs after their grace period, and objects
// that no row names (left by a crash between writing an object and its row).
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "storage/blob_store.h"
#include "storage/storage.h"

namespace iw::server {

constexpr std::int64_t kDay = 86'400'000;

struct UpkeepConfig {
  std::int64_t historyDefaultDays = 90;
  std::int64_t sessionIdleMs = 180 * kDay;
  std::int64_t staleDeviceMs = 180 * kDay;
  std::int64_t deadTokenMs = 90 * kDay;
  std::int64_t attemptsMs = 1 * kDay;
  std::int64_t trashGraceMs = 7 * kDay;  // the undelete window
  std::int64_t orphanAgeMs = 3'600'000;
};

struct UpkeepReport {
  std::int64_t history = 0, sessions = 0, devices = 0, deadTokens = 0, attempts = 0, trashRemoved = 0,
               orphansRemoved = 0;
};

// lockFor gives the lock that uploads of that blob hold (or none).
using BlobLockFor = std::function<std::mutex*(AccountId, const std::string&)>;

UpkeepReport runUpkeep(Storage& storage, BlobStore& blobs, std::int64_t now, const UpkeepConfig& config,
                       const BlobLockFor& lockFor);

// Usage counters against the rows, and rows against the objects. Prints what it
// finds; true when everything agrees.
bool verifyStorage(Storage& storage, BlobStore& blobs, std::ostream& out);

}  // namespace iw::server

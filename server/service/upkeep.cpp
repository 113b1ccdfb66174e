/*
 * Removes expired records and blob objects that no row needs, and separately checks that rows,
 * objects and usage totals agree. Cleanup takes records first, then trashed blobs past their grace
 * period, then old objects without a row. Each removal looks the row up again under the blob's
 * lock, if a lock source was given, because uploads may run at the same time.
 */
#include "service/upkeep.h"

#include <map>
#include <set>

namespace iw::server {

UpkeepReport runUpkeep(Storage& storage, BlobStore& blobs, std::int64_t now, const UpkeepConfig& c,
                       const BlobLockFor& lockFor) {
  UpkeepReport r;
  r.history = storage.purgeHistory(now, c.historyDefaultDays);
  r.sessions = storage.expireSessions(now - c.sessionIdleMs);
  r.devices = storage.removeStaleDevices(now - c.staleDeviceMs);
  r.deadTokens = storage.purgeDeadTokens(now - c.deadTokenMs);
  r.attempts = storage.purgeAttempts(now - c.attemptsMs);

  // Works in batches of 500: 1,200 entries take batches of 500, 500 and 200, and the short one
  // ends the loop.
  for (;;) {
    auto batch = storage.trashedBlobs(now - c.trashGraceMs, 500);
    if (batch.empty()) break;
    for (const BlobRef& b : batch) {
      std::mutex* m = lockFor ? lockFor(b.accountId, b.blobId) : nullptr;
      std::unique_lock<std::mutex> hold;
      if (m) hold = std::unique_lock(*m);
      // Uploaded again since it was trashed: the row is back and the object is live.
      if (!storage.blobSize(b.accountId, b.blobId)) {
        blobs.remove(b.accountId, b.blobId);
        ++r.trashRemoved;
      }
    }
    // Forgets the whole batch, including blobs whose object was kept because they are live again.
    // Otherwise the next query could return the same entries.
    storage.forgetTrash(batch);
    if (batch.size() < 500) break;
  }

  std::set<std::pair<AccountId, std::string>> trashed;
  // The maximum cutoff takes in trash of any age, so objects still in their grace period are not
  // mistaken for orphans below.
  for (const BlobRef& b : storage.trashedBlobs(INT64_MAX, 10'000'000)) trashed.emplace(b.accountId, b.blobId);
  std::vector<BlobObject> candidates;
  blobs.list([&](const BlobObject& o) {
    // An upload writes its object before its row, so a young object without a row may be an upload
    // in progress; hence the age limit. Candidates are collected first and removed only after the
    // listing has ended.
    if (o.modifiedAt < now - c.orphanAgeMs && !trashed.count({o.accountId, o.blobId})) candidates.push_back(o);
  });
  for (const BlobObject& o : candidates) {
    std::mutex* m = lockFor ? lockFor(o.accountId, o.blobId) : nullptr;
    std::unique_lock<std::mutex> hold;
    if (m) hold = std::unique_lock(*m);
    if (!storage.blobSize(o.accountId, o.blobId)) {
      blobs.remove(o.accountId, o.blobId);
      ++r.orphansRemoved;
    }
  }
  return r;
}

// Reports each problem and carries on, so one run shows them all. Objects that have no row are not
// reported.
bool verifyStorage(Storage& storage, BlobStore& blobs, std::ostream& out) {
  bool ok = true;
  std::set<std::pair<AccountId, std::string>> objects;
  blobs.list([&](const BlobObject& o) { objects.emplace(o.accountId, o.blobId); });
  for (const AccountSummary& s : storage.listAccounts()) {
    std::int64_t bytes = 0, count = 0;
    for (const StoredBlob& b : storage.blobs(s.id)) {
      bytes += b.size;
      ++count;
      if (!objects.count({s.id, b.blobId})) {
        out << "account " << s.id << ": blob " << b.blobId << " has no object\n";
        ok = false;
      }
    }
    // The stored totals must equal the sum over the rows: blobs of 100 and 50 bytes need a usage
    // of 150 bytes in 2 blobs.
    if (bytes != s.blobBytes || count != s.blobCount) {
      out << "account " << s.id << ": usage says " << s.blobBytes << " bytes in " << s.blobCount
          << " blobs, rows hold " << bytes << " in " << count << "\n";
      ok = false;
    }
  }
  for (auto& [table, rows] : storage.tableSizes()) out << table << ": " << rows << " rows\n";
  out << (ok ? "verify: ok\n" : "verify: problems found\n");
  return ok;
}

}  // namespace iw::server

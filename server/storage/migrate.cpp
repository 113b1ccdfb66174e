/*
 * Carries over the settings, then takes one account at a time: export it, look for it in the
 * target, copy its objects, import its rows. The account row in the target is what marks an
 * account as done, which is why the import comes last. The first conflict throws and leaves the
 * accounts imported before it in place.
 */
#include "storage/migrate.h"

namespace iw::server {

MigrationReport migrateAccounts(Storage& from, Storage& to, BlobStore* fromBlobs, BlobStore* toBlobs,
                                const std::vector<std::string>& settingKeys, std::ostream& progress) {
  MigrationReport report;
  for (const std::string& key : settingKeys)
    if (auto value = from.setting(key)) to.setSetting(key, *value);

  for (const AccountSummary& summary : from.listAccounts()) {
    auto dump = from.exportAccount(summary.id);
    if (!dump) continue;  // deleted meanwhile
    const Account& a = dump->account;
    std::string who = "account " + std::to_string(a.id);
    if (auto there = to.account(a.id)) {
      // Same account at the same seq counts as copied. With 6 there and 7 here the source has
      // moved on since, and the run stops.
      if (there->publicId == a.publicId && there->seq == a.seq) {
        report.skipped++;
        continue;
      }
      if (there->publicId == a.publicId)
        throw StorageError(who + ": copied by an earlier run at seq " + std::to_string(there->seq) +
                           " but now at seq " + std::to_string(a.seq) +
                           "; the server must be stopped while migrating");
      throw StorageError(who + ": the target already holds a different account with this id");
    }
    // Checked before any object is copied, so a refusal leaves none of this account's blobs
    // behind.
    if (to.accountByEmail(a.email)) throw StorageError(who + ": the target already holds its e-mail address");

    if (fromBlobs && toBlobs) {
      for (const StoredBlob& b : dump->blobs) {
        auto bytes = fromBlobs->get(a.id, b.blobId);
        if (!bytes) throw StorageError(who + ": blob " + b.blobId + " has a row but no object");
        // put replaces, so objects left by an interrupted run are simply written again.
        toBlobs->put(a.id, b.blobId, *bytes);
        report.blobs++;
        report.blobBytes += static_cast<std::int64_t>(bytes->size());
      }
    }
    to.importAccount(*dump);
    report.accounts++;
    report.items += static_cast<std::int64_t>(dump->items.size());
    progress << who << ": " << dump->items.size() << " items, " << dump->blobs.size() << " blobs, seq " << a.seq
             << '\n';
  }
  return report;
}

}  // namespace iw::server

// boot, reset_local_data, db_execute and db_execute_batch.
#include <system_error>
#include <utility>

#include "app/command_handlers.h"
#include "app/system_language.h"
#include "storage/api_url.h"
#include "storage/blob_store.h"
#include "storage/database.h"
#include "storage/sql_execute.h"

namespace iw {

CommandResult boot(HostContext& host, const CommandArgs&) {
  const auto file = host.state.dataDir / kDatabaseFileName;
  std::error_code ec;
  // Only a file that is really absent counts as new: an unreadable directory
  // must not lead to a second key for an existing database.
  const bool exists = std::filesystem::exists(file, ec);
  if (ec) return fail("open: " + ec.message());

  auto key = obtainDatabaseKey(host.secrets, exists);
  if (!key) return std::move(key).takeError();
  auto opened = openDatabase(file, *key);
  if (!opened) return std::move(opened).takeError();

  // A replaced connection closes when its last db_execute lets go of it,
  // outside the slot's mutex: closing checkpoints the log, which takes time.
  std::shared_ptr<Database> replaced;
  {
    std::lock_guard lock(host.state.database.mutex);
    replaced = std::exchange(host.state.database.db, std::move(opened->database));
  }
  replaced.reset();

  auto url = apiBaseUrl();
  if (!url) return std::move(url).takeError();
  return Answer::value({{"cipherVersion", opened->cipherVersion},
                        {"created", !exists},
                        {"apiUrl", url->text},
                        {"lang", systemLanguage(host.preferredLanguages)}});
}

CommandResult resetLocalData(HostContext& host, const CommandArgs&) {
  // A db_execute still running keeps the old connection until it is done;
  // SQLite notices the removed file and then leaves the names alone when it
  // closes, so a database created after this is not touched.
  std::shared_ptr<Database> open;
  {
    std::lock_guard lock(host.state.database.mutex);
    open = std::exchange(host.state.database.db, nullptr);
  }
  open.reset();

  const auto file = host.state.dataDir / kDatabaseFileName;
  std::error_code ignored;  // a missing file is the normal case
  std::filesystem::remove(file, ignored);
  for (auto suffix : kDatabaseCompanionSuffixes) {
    auto companion = file;
    companion += std::string(suffix);
    std::filesystem::remove(companion, ignored);
  }

  auto ids = listBlobs(host.state.blobsDir);
  if (!ids) return std::move(ids).takeError();
  for (const auto& id : *ids)
    if (auto deleted = deleteBlob(host.state.blobsDir, id); !deleted) return std::move(deleted).takeError();

  if (auto deleted = host.secrets.keychainDelete(kDatabaseKeyName); !deleted) return std::move(deleted).takeError();
  return Answer::null();
}

CommandResult dbExecute(HostContext& host, const CommandArgs& args) {
  auto rows = executeSql(host.state.database, args.str("sql"), args.at("params"));
  if (!rows) return std::move(rows).takeError();
  return Answer::value(std::move(*rows));
}

CommandResult dbExecuteBatch(HostContext& host, const CommandArgs& args) {
  auto answers = executeSqlBatch(host.state.database, args.at("statements"));
  if (!answers) return std::move(answers).takeError();
  return Answer::value(std::move(*answers));
}

}  // namespace iw

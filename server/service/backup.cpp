/*
 * Copies an embedded data folder into a new folder in a fixed order: SQLite snapshot, key file,
 * then the blob tree, with sizes reported to the stream. A failed copy step throws, and what was
 * already written to the destination stays there.
 */
#include "service/backup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace iw::server {

namespace fs = std::filesystem;

void backupDataFolder(const fs::path& dataDir, const fs::path& dest, std::ostream& out) {
  if (!fs::exists(dataDir / "server.db")) throw std::runtime_error("no server.db in " + dataDir.string());
  if (fs::exists(dest)) throw std::runtime_error(dest.string() + " exists already; name a new folder");
  fs::create_directories(dest);
  ::chmod(dest.c_str(), 0700);

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2((dataDir / "server.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // Takes ownership before rc is looked at, because sqlite3_open_v2 usually hands back a handle
  // even when it fails, and that handle must be closed too.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot open the database: " + std::string(sqlite3_errmsg(raw)));
  // Waits up to 30 seconds for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(raw, 30000);
  // %Q writes the path as a quoted SQL literal and doubles single quotes, so a folder named "it's"
  // does not break the statement.
  char* sql = sqlite3_mprintf("VACUUM INTO %Q", (dest / "server.db").c_str());
  char* err = nullptr;
  rc = sqlite3_exec(raw, sql, nullptr, nullptr, &err);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    // The text is copied first because err is SQLite's own allocation, freed on the next line.
    std::string message = err ? err : sqlite3_errmsg(raw);
    sqlite3_free(err);
    throw std::runtime_error("database snapshot failed: " + message);
  }
  out << "database: " << fs::file_size(dest / "server.db") << " bytes\n";

  fs::copy_file(dataDir / "secret.key", dest / "secret.key");
  ::chmod((dest / "secret.key").c_str(), 0600);

  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  fs::path from = dataDir / "blobs";
  if (fs::exists(from)) {
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
      fs::path rel = fs::relative(it->path(), from);
      if (it->is_directory()) {
        fs::create_directories(dest / "blobs" / rel);
      } else if (it->is_regular_file() && it->path().extension() != ".tmp") {
        fs::create_directories(dest / "blobs" / rel.parent_path());
        fs::copy_file(it->path(), dest / "blobs" / rel);
        ++files;
        bytes += it->file_size();
      }
    }
  }
  out << "blobs: " << files << " files, " << bytes << " bytes\nbackup written to " << dest.string() << '\n';
}

}  // namespace iw::server

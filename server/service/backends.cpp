/*
 * Turns the two backend strings of the command line into open stores by matching the scheme at the
 * front of each, with an empty string choosing a path under the data folder. A scheme that matches
 * nothing ends in std::runtime_error.
 */
#include "service/backends.h"

#include <cstdlib>
#include <stdexcept>

#include "storage/folder_blob_store.h"
#include "storage/postgres_storage.h"
#include "storage/s3_blob_store.h"
#include "storage/sqlite_storage.h"

namespace iw::server {

std::unique_ptr<Storage> openStorage(const BackendChoice& c) {
  if (c.db.empty() || c.db.rfind("sqlite:", 0) == 0) {
    // "sqlite:/srv/a.db" loses its 7-character prefix and opens /srv/a.db.
    std::filesystem::path file = c.db.empty() ? c.dataDir / "server.db" : std::filesystem::path(c.db.substr(7));
    return openSqliteStorage(file);
  }
  if (c.db.rfind("postgresql://", 0) == 0 || c.db.rfind("postgres://", 0) == 0) return openPostgresStorage(c.db);
  throw std::runtime_error("unsupported --db " + c.db.substr(0, c.db.find(':')) +
                           ": this build knows sqlite:FILE and postgresql://...");
}

std::unique_ptr<BlobStore> openBlobStore(const BackendChoice& c) {
  if (c.blobs.empty()) return openFolderBlobStore(c.dataDir / "blobs");
  if (c.blobs.rfind("file:", 0) == 0) return openFolderBlobStore(c.blobs.substr(5));
  if (c.blobs.rfind("s3://", 0) == 0 || c.blobs.rfind("s3+http://", 0) == 0) {
    try {
      return openS3BlobStore(parseS3Url(c.blobs, [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
      }));
    } catch (const std::invalid_argument& e) {
      // std::invalid_argument is a logic_error, so a caller catching the promised
      // std::runtime_error would miss it without this conversion.
      throw std::runtime_error(e.what());
    }
  }
  throw std::runtime_error("unsupported --blobs " + c.blobs.substr(0, c.blobs.find(':')) +
                           ": this build knows file:DIR, s3://HOST/BUCKET and s3+http://HOST/BUCKET");
}

}  // namespace iw::server

#include "service/backends.h"

#include <stdexcept>

#include "storage/folder_blob_store.h"
#include "storage/sqlite_storage.h"

namespace iw::server {

std::unique_ptr<Storage> openStorage(const BackendChoice& c) {
  if (c.db.empty() || c.db.rfind("sqlite:", 0) == 0) {
    std::filesystem::path file = c.db.empty() ? c.dataDir / "server.db" : std::filesystem::path(c.db.substr(7));
    return openSqliteStorage(file);
  }
  throw std::runtime_error("unsupported --db " + c.db.substr(0, c.db.find(':')) +
                           ": this build knows sqlite:FILE");
}

std::unique_ptr<BlobStore> openBlobStore(const BackendChoice& c) {
  if (c.blobs.empty()) return openFolderBlobStore(c.dataDir / "blobs");
  if (c.blobs.rfind("file:", 0) == 0) return openFolderBlobStore(c.blobs.substr(5));
  throw std::runtime_error("unsupported --blobs " + c.blobs.substr(0, c.blobs.find(':')) +
                           ": this build knows file:DIR");
}

}  // namespace iw::server

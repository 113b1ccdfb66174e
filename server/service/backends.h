#pragma once
// Picks the storage and blob store from the command line: the embedded
// defaults inside the data folder, or the URLs of shared services.
#include <filesystem>
#include <memory>
#include <string>

#include "storage/blob_store.h"
#include "storage/storage.h"

namespace iw::server {

struct BackendChoice {
  std::filesystem::path dataDir;  // always: it holds secret.key
  std::string db;                 // empty: DIR/server.db; else postgresql://...
  std::string blobs;              // empty: DIR/blobs; else s3://...
};

// Throws std::runtime_error with a readable reason.
std::unique_ptr<Storage> openStorage(const BackendChoice& choice);
std::unique_ptr<BlobStore> openBlobStore(const BackendChoice& choice);

}  // namespace iw::server

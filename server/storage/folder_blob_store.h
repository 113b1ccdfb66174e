#pragma once
// Blobs as files: DIR/<account>/<first two characters of the id>/<id>, each
// written to a temporary file, flushed, renamed into place and the folder
// flushed, so a crash leaves either the whole object or none.
#include <filesystem>
#include <memory>

#include "storage/blob_store.h"

namespace iw::server {

std::unique_ptr<BlobStore> openFolderBlobStore(const std::filesystem::path& dir);

}  // namespace iw::server

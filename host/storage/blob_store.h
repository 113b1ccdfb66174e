#pragma once
// Attachment files: one file per blob in the blobs folder, named by the blob's
// id (a keyed hash of its sealed content, so the store is write-once).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/result.h"

namespace iw {

// Exactly 64 characters 0-9 or a-f.
bool isBlobId(std::string_view id);

// True only once the blob's name is flushed to the disk with its folder.
Result<bool> blobExists(const std::filesystem::path& folder, std::string_view id);

// Publishes the bytes under id unless a blob of that id exists already. Only
// complete content flushed to the disk ever becomes visible under the id.
Result<void> putBlob(const std::filesystem::path& folder, std::string_view id, std::string_view bytes);

// Appends the blob's content to out and answers true, or answers false when
// there is no such blob (out untouched).
Result<bool> readBlob(const std::filesystem::path& folder, std::string_view id, std::string& out);

// Success also when there was no such blob.
Result<void> deleteBlob(const std::filesystem::path& folder, std::string_view id);

// The ids of every blob in directory order; temporary and foreign files are skipped.
Result<std::vector<std::string>> listBlobs(const std::filesystem::path& folder);

// Puts make their file calls through these from now on; nullptr restores the
// system's. For tests that stop or fail a put at each of its steps.
void setBlobFileCalls(const FileCalls* calls);

}  // namespace iw

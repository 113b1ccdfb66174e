#pragma once
// A consistent copy of an embedded data folder taken while the server runs:
// the database first (one snapshot), then secret.key, then the blob files.
// Objects are written before their rows and removed only a grace period after
// them, so every row of the snapshot finds its object in the copy.
#include <filesystem>
#include <ostream>

namespace iw::server {

// dest must not exist yet. Throws std::runtime_error with the reason.
void backupDataFolder(const std::filesystem::path& dataDir, const std::filesystem::path& dest, std::ostream& out);

}  // namespace iw::server

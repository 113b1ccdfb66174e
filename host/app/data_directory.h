#pragma once
#include <filesystem>

#include "common/result.h"

namespace iw {

// INKWARDEN_DATA_DIR when set and not empty, else $XDG_DATA_HOME (else
// ~/.local/share) + "/com.inkwarden.desktop".
Result<std::filesystem::path> resolveDataDirectory();

// Creates the data directory and its "blobs" folder with missing parents.
Result<void> createDataDirectories(const std::filesystem::path& dataDir);

}  // namespace iw

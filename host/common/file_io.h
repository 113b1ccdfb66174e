#pragma once
// Small POSIX file helpers shared by everything that publishes files by
// rename: the blob store and saved files.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace iw {

// The system's text for the current errno.
Error systemError();

// Writes every byte, retrying interrupted and short writes.
Result<void> writeAll(int fd, std::string_view bytes);

// Flushes a folder, so that a rename inside it survives a power loss.
Result<void> syncFolder(const std::filesystem::path& folder);

}  // namespace iw

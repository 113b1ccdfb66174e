#pragma once
// Small POSIX file helpers shared by everything that publishes files by
// rename: the blob store and saved files.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace iw {

// The system calls behind publishing a file. Tests pass their own to watch
// every step or to make one of them fail; each answers like the system call.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
const FileCalls& systemFileCalls();

// The system's text for the current errno.
Error systemError();

// Writes every byte, retrying interrupted and short writes.
Result<void> writeAll(int fd, std::string_view bytes, const FileCalls& calls = systemFileCalls());

// Flushes a folder, so that a rename inside it survives a power loss.
Result<void> syncFolder(const std::filesystem::path& folder, const FileCalls& calls = systemFileCalls());

}  // namespace iw

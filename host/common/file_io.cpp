/*
 * Wraps POSIX file calls so that failures come back as errors with the system's text. writeAll and
 * syncFolder go through a FileCalls table, so a caller can replace single steps.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace iw {

const FileCalls& systemFileCalls() {
  static constexpr FileCalls calls{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      ::write,
      ::fsync,
      ::rename,
  };
  return calls;
}

// Call it right after the failure, before another call can change errno.
Error systemError() { return fail(std::strerror(errno)); }

Result<void> writeAll(int fd, std::string_view bytes, const FileCalls& calls) {
  while (!bytes.empty()) {
    const ssize_t n = calls.write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError();
    }
    // After a short write only the rest is tried again: 4 of 10 bytes written leaves 6 for the
    // next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

Result<void> syncFolder(const std::filesystem::path& folder, const FileCalls& calls) {
  UniqueFd dir(calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir) return systemError();
  if (calls.fsync(dir.get()) != 0) return systemError();
  return success();
}

}  // namespace iw

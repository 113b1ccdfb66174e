#include "common/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"

namespace iw {

Error systemError() { return fail(std::strerror(errno)); }

Result<void> writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return success();
}

Result<void> syncFolder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return systemError();
  if (::fsync(dir.get()) != 0) return systemError();
  return success();
}

}  // namespace iw

#include "storage/blob_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "common/file_io.h"
#include "common/unique_fd.h"
#include "storage/utf8.h"

namespace iw {
namespace {


Result<void> checkId(std::string_view id) {
  if (!isBlobId(id)) return fail("invalid blob id: " + std::string(id));
  return success();
}

// Two puts of one id share its temporary file, so they take turns. Striping
// keeps this bounded; unrelated ids that share a stripe merely wait briefly.
std::mutex& putLockFor(const std::filesystem::path& blobFile) {
  static std::array<std::mutex, 64> stripes;
  return stripes[std::hash<std::string>{}(blobFile.native()) % stripes.size()];
}

std::atomic<const FileCalls*> replacedCalls{nullptr};

const FileCalls& fileCalls() {
  const FileCalls* calls = replacedCalls.load(std::memory_order_acquire);
  return calls ? *calls : systemFileCalls();
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void setBlobFileCalls(const FileCalls* calls) { replacedCalls.store(calls, std::memory_order_release); }

bool isBlobId(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<bool> blobExists(const std::filesystem::path& folder, std::string_view id) {
  if (auto ok = checkId(id); !ok) return std::move(ok).takeError();
  struct stat st;
  if (::stat((folder / id).c_str(), &st) != 0) return false;
  // The page skips a put when the blob is there, so only vouch for a name
  // that has reached the disk: a put that failed or was killed after its
  // rename may not have flushed the folder.
  std::lock_guard lock(putLockFor(folder / id));
  if (auto synced = syncFolder(folder, fileCalls()); !synced) return std::move(synced).takeError();
  return true;
}

Result<void> putBlob(const std::filesystem::path& folder, std::string_view id, std::string_view bytes) {
  if (auto ok = checkId(id); !ok) return ok;
  const auto target = folder / id;
  const auto temporary = folder / (std::string(id) + ".tmp");
  const FileCalls& calls = fileCalls();
  std::lock_guard lock(putLockFor(target));
  struct stat st;
  // The file may have been renamed into place by a put that failed, or was
  // killed, before it flushed the folder: flush it before vouching for it.
  if (::stat(target.c_str(), &st) == 0) return syncFolder(folder, calls);

  UniqueFd file(calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return systemError();
  if (auto written = writeAll(file.get(), bytes, calls); !written) return written;
  if (calls.fsync(file.get()) != 0) return systemError();
  if (file.close() != 0) return systemError();
  if (calls.rename(temporary.c_str(), target.c_str()) != 0) return systemError();
  return syncFolder(folder, calls);
}

Result<bool> readBlob(const std::filesystem::path& folder, std::string_view id, std::string& out) {
  if (auto ok = checkId(id); !ok) return std::move(ok).takeError();
  UniqueFd file(::open((folder / id).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return false;
    return systemError();
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return systemError();
  const std::size_t start = out.size();
  // One byte more than the size, so reaching the end is seen without a resize.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  out.resize(start + capacity);
  std::size_t filled = 0;
  for (;;) {
    if (filled == capacity) {
      capacity *= 2;
      out.resize(start + capacity);
    }
    ssize_t n = ::read(file.get(), out.data() + start + filled, capacity - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      out.resize(start);
      return fail(std::strerror(error));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(start + filled);
  return true;
}

Result<void> deleteBlob(const std::filesystem::path& folder, std::string_view id) {
  if (auto ok = checkId(id); !ok) return ok;
  if (::unlink((folder / id).c_str()) != 0 && errno != ENOENT) return systemError();
  return success();
}

Result<std::vector<std::string>> listBlobs(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return systemError();
  std::vector<std::string> ids;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return systemError();
      break;
    }
    std::string name = toValidUtf8(entry->d_name);
    if (isBlobId(name)) ids.push_back(std::move(name));
  }
  return ids;
}

}  // namespace iw

/*
 * Puts wrappers around open, write, fsync and rename into the blob store's call table; they make
 * the real call and log it once it has succeeded. The table holds plain function pointers with no
 * room for an object, so the wrappers reach theirs through the global active, which is why one
 * recorder may exist at a time. Since write and fsync get just a descriptor, open remembers the
 * path behind it.
 */
#include "recording_file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "storage/blob_store.h"

namespace iw::durability {
namespace {

RecordingFileCalls* active = nullptr;

// Gives a path one spelling in the log: "/d/./blobs/" becomes "/d/blobs". The root "/" keeps its
// slash.
std::string normalised(const char* path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

RecordingFileCalls::RecordingFileCalls(FileEventLog& log)
    : log_(log), table_{&RecordingFileCalls::open, &RecordingFileCalls::write, &RecordingFileCalls::fsync,
                        &RecordingFileCalls::rename} {
  if (active) throw std::logic_error("one RecordingFileCalls at a time");
  active = this;
  setBlobFileCalls(&table_);
}

RecordingFileCalls::~RecordingFileCalls() {
  // The table is withdrawn before active is cleared, because the wrappers dereference active
  // without a check.
  setBlobFileCalls(nullptr);
  active = nullptr;
}

bool RecordingFileCalls::failsNow() {
  // fetch_add answers the count before this call. After 5 calls, failCall(0) sets failAt_ to 5, so
  // the next call fails and the one after it, number 6, goes through. A failAt_ of -1 matches no
  // count.
  if (calls_.fetch_add(1) != failAt_.load()) return false;
  errno = EIO;
  return true;
}

std::string RecordingFileCalls::pathOf(int fd) {
  std::lock_guard lock(mutex_);
  auto found = paths_.find(fd);
  return found == paths_.end() ? std::string() : found->second;
}

int RecordingFileCalls::open(const char* path, int flags, mode_t mode) {
  RecordingFileCalls& self = *active;
  if (self.failsNow()) return -1;
  // Asked before the real open, since O_CREAT would make the file exist and hide that it is new.
  const bool existed = ::access(path, F_OK) == 0;
  const int fd = ::open(path, flags, mode);
  if (fd < 0) return fd;
  const std::string name = normalised(path);
  {
    std::lock_guard lock(self.mutex_);
    self.paths_[fd] = name;
  }
  if ((flags & O_CREAT) && !existed) self.log_.add({FileOp::Create, name, 0, {}, {}});
  else if ((flags & O_TRUNC) && existed) self.log_.add({FileOp::Truncate, name, 0, {}, {}});
  return fd;
}

ssize_t RecordingFileCalls::write(int fd, const void* data, std::size_t size) {
  RecordingFileCalls& self = *active;
  if (self.failsNow()) return -1;
  // The offset is read first because the write moves it. After a short write only the n bytes that
  // were taken are logged.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const ssize_t n = ::write(fd, data, size);
  if (n > 0)
    self.log_.add({FileOp::Write, self.pathOf(fd), at, std::string(static_cast<const char*>(data), n), {}});
  return n;
}

int RecordingFileCalls::fsync(int fd) {
  RecordingFileCalls& self = *active;
  if (self.failsNow()) return -1;
  const int rc = ::fsync(fd);
  struct stat st;
  // A folder is synced through a descriptor like a file, so fstat decides which event it was: a
  // file's data or a folder's names.
  if (rc == 0 && ::fstat(fd, &st) == 0)
    self.log_.add({S_ISDIR(st.st_mode) ? FileOp::SyncFolder : FileOp::Sync, self.pathOf(fd), 0, {}, {}});
  return rc;
}

int RecordingFileCalls::rename(const char* from, const char* to) {
  RecordingFileCalls& self = *active;
  if (self.failsNow()) return -1;
  const int rc = ::rename(from, to);
  if (rc == 0) self.log_.add({FileOp::Rename, normalised(from), 0, {}, normalised(to)});
  return rc;
}

}  // namespace iw::durability

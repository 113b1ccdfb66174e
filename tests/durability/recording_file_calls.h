#pragma once
// The blob store's file calls, noted in a FileEventLog on their way to the
// system; one chosen call can be made to fail as a failing disk would.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/file_io.h"
#include "file_events.h"

namespace iw::durability {

class RecordingFileCalls {
 public:
  // Puts go through these calls for as long as the object lives.
  explicit RecordingFileCalls(FileEventLog& log);
  ~RecordingFileCalls();
  RecordingFileCalls(const RecordingFileCalls&) = delete;
  RecordingFileCalls& operator=(const RecordingFileCalls&) = delete;

  // The call `n` calls from now (0: the next one) fails with EIO; -1: none does.
  void failCall(int n) { failAt_ = n < 0 ? -1 : calls_ + n; }
  int callsMade() const { return calls_; }

 private:
  static int open(const char* path, int flags, mode_t mode);
  static ssize_t write(int fd, const void* data, std::size_t size);
  static int fsync(int fd);
  static int rename(const char* from, const char* to);
  // True when this call is the one to fail (errno is then set).
  bool failsNow();
  std::string pathOf(int fd);

  FileEventLog& log_;
  std::atomic<int> calls_{0};
  std::atomic<int> failAt_{-1};
  std::mutex mutex_;
  std::unordered_map<int, std::string> paths_;
  FileCalls table_;
};

}  // namespace iw::durability

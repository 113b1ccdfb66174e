#pragma once
// Every change a run made to its files, in the order the system saw them: the
// raw material from which the disk's possible states after a power loss at any
// moment of the run are rebuilt.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace iw::durability {

enum class FileOp {
  Create,      // path: a new, empty file
  Write,       // path, offset, data
  Truncate,    // path, offset = the new size
  Sync,        // path: its data is on the disk
  Delete,      // path
  Rename,      // path onto target
  SyncFolder,  // path: a folder's entries are on the disk
  Mark,        // offset = a number of the run's own: a step it completed
};

struct FileEvent {
  FileOp op;
  std::string path;
  std::int64_t offset = 0;
  std::string data;
  std::string target;
};

class FileEventLog {
 public:
  void add(FileEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  void mark(std::int64_t step) { add({FileOp::Mark, {}, step, {}, {}}); }
  std::vector<FileEvent> take() {
    std::lock_guard lock(mutex_);
    return std::move(events_);
  }

 private:
  std::mutex mutex_;
  std::vector<FileEvent> events_;
};

}  // namespace iw::durability

#pragma once
// An SQLite file layer over the system's own that notes every write,
// truncation, sync, creation and deletion of the database and its journals in
// a FileEventLog, then lets the call through unchanged. It mirrors the
// system layer's own folder flushes (after the first sync of a new journal or
// log, and after a deletion that asks for one), which happen out of its sight.
#include <sqlite3.h>

#include "file_events.h"

namespace iw::durability {

class RecordingVfs {
 public:
  // Registers the layer as SQLite's default for as long as it lives.
  explicit RecordingVfs(FileEventLog& log);
  ~RecordingVfs();
  RecordingVfs(const RecordingVfs&) = delete;
  RecordingVfs& operator=(const RecordingVfs&) = delete;

  FileEventLog& log() { return log_; }
  sqlite3_vfs* real() { return real_; }

 private:
  FileEventLog& log_;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
};

}  // namespace iw::durability

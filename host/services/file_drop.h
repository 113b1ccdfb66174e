#pragma once
// Files dragged onto the window, as the page hears of them: "drag-state"
// while they hover, then "files-dropped" with one-time tokens. Main thread.
#include <filesystem>
#include <vector>

#include "app/host_context.h"
#include "services/file_tokens.h"

namespace iw {

class FileDropSession {
 public:
  FileDropSession(EventSink& events, FileTokenStore& store) : events_(events), store_(store) {}

  void enter();
  void leave();
  // Folders and anything else that is no regular file are left out.
  void drop(const std::vector<std::filesystem::path>& paths);

 private:
  EventSink& events_;
  FileTokenStore& store_;
  bool hovering_ = false;
};

}  // namespace iw

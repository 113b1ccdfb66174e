#include "services/file_drop.h"

namespace iw {

void FileDropSession::enter() {
  hovering_ = true;
  events_.emit("drag-state", true);
}

// The toolkit may report a leave after the drop as well; the page has heard
// false already then.
void FileDropSession::leave() {
  if (!hovering_) return;
  hovering_ = false;
  events_.emit("drag-state", false);
}

void FileDropSession::drop(const std::vector<std::filesystem::path>& paths) {
  hovering_ = false;
  // The page saw a DOM dragenter with no dragleave; this false is what clears
  // its highlight.
  events_.emit("drag-state", false);
  auto entries = registerFiles(paths, store_);
  if (entries) events_.emit("files-dropped", *entries);
}

}  // namespace iw

#pragma once
// Hands a link to whatever the desktop opens such links with. The URL has been
// checked and normalised before it gets here; the opener must not run it
// through a shell.
#include <string>

#include "common/result.h"

namespace iw {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Returns once the handler has been started (not when it is done).
  [[nodiscard]] virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace iw

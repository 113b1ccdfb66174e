#pragma once
// Links go to the desktop's default handler for their scheme (the browser, the
// mail program), started directly by GIO, never through a shell.
#include "app/link_opener.h"

namespace iw {

class DesktopLinks final : public LinkOpener {
 public:
  Result<void> open(const std::string& url) override;
};

}  // namespace iw

#pragma once
// The product website and the support mailbox, as the build sets them.
#include <string>

#ifndef IW_WEBSITE_URL
#error "IW_WEBSITE_URL must be set by the build"
#endif
#ifndef IW_SUPPORT_EMAIL
#error "IW_SUPPORT_EMAIL must be set by the build"
#endif

namespace iw {

// An origin without a trailing "/".
inline std::string websiteBase() {
  std::string base = IW_WEBSITE_URL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

inline std::string supportMailto() { return std::string("mailto:") + IW_SUPPORT_EMAIL; }

}  // namespace iw

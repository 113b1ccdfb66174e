#pragma once
// The cloud API base URL: where sync talks to, and the one origin besides the
// allow-list that the HTTP proxy lets through.
#include <string>
#include <string_view>

#include "common/result.h"

namespace iw {

struct ApiUrl {
  std::string text;    // normalised (lower-case scheme and host, no default port), no trailing "/"
  std::string scheme;  // "https", or "http" for a loopback host
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = 0;        // the explicit port, else the scheme's default
  std::string origin() const;  // scheme://host[:port], the port only when not the default
};

// Checks one candidate: trailing "/" removed, parsed, https (or http for
// localhost, 127.0.0.1, [::1]) and without credentials.
Result<ApiUrl> checkApiUrl(std::string_view candidate);

// INKWARDEN_API_URL when set and valid UTF-8, else the build's default, checked.
Result<ApiUrl> apiBaseUrl();

}  // namespace iw

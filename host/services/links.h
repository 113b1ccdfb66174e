#pragma once
// open_external and open_help: links leave the app only through the desktop's
// handler, and only for web and mail addresses.
#include <string>
#include <string_view>

#include "common/result.h"

namespace iw {

// The URL in its normal form when its scheme is http, https or mailto;
// "scheme is not allowed" for any other, the parser's text when it is no URL.
Result<std::string> externalLink(std::string_view url);

// "site", "privacy" or "support" for the page's language ("en" or "ru").
Result<std::string> helpLink(std::string_view kind, std::string_view lang);

}  // namespace iw

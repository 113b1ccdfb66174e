#pragma once
// Owning handles for libcurl objects, and the one URL reading that both the
// proxy's target rule and the link opener rely on.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace iw {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A header list that grows by appending; curl_slist_append hands back a new
// head, so the list is kept behind this small wrapper.
class CurlHeaders {
 public:
  [[nodiscard]] bool append(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListDeleter> list_;
};

// A fresh easy handle, with libcurl's process-wide set-up done once before the
// first one (it is not safe to race).
Result<CurlEasy> newCurlEasy();

// An absolute URL as libcurl reads it. The parsed handle is what gets sent,
// so the checks made on these parts are checks of the request itself.
struct ParsedUrl {
  CurlUrl handle;
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  int port = 0;        // the explicit port, else the scheme's default
  bool hasCredentials = false;
};

// Any scheme is read; spaces and non-ASCII in the path and query come back
// percent-encoded. The host is lower-cased in the handle too, so the URL
// serialises in its normal form. The error is libcurl's description.
Result<ParsedUrl> parseUrl(std::string_view url);

// The serialised URL of a parsed handle, without a default port.
Result<std::string> serialiseUrl(const ParsedUrl& url);

}  // namespace iw

/*
 * Wraps libcurl's allocations in owning types and reads URLs into parts that can be compared.
 * parseUrl writes the lower-cased host back into the handle, so serialiseUrl and the checked parts
 * agree.
 */
#include "services/curl_handles.h"

#include <algorithm>
#include <mutex>

namespace iw {
namespace {

struct CurlString {
  char* text = nullptr;
  ~CurlString() { curl_free(text); }
};

// Changes ASCII letters only, whatever the locale, so other bytes pass through untouched.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return s;
}

// A part the URL lacks and a failed read both come back as nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  CurlString out;
  if (curl_url_get(url, which, &out.text, flags) != CURLUE_OK || !out.text) return std::nullopt;
  return std::string(out.text);
}

}  // namespace

bool CurlHeaders::append(const std::string& line) {
  curl_slist* head = curl_slist_append(list_.get(), line.c_str());
  if (!head) return false;
  // On success the old head is the tail of the new list, not a separate one.
  (void)list_.release();
  // Without the release above, reset would free the old nodes that the new head still links to.
  list_.reset(head);
  return true;
}

Result<CurlEasy> newCurlEasy() {
  // A static local is initialised once even when threads race here. The result is kept, so a
  // failed set-up fails each later call as well.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return fail(std::string("network: ") + curl_easy_strerror(init));
  CurlEasy easy(curl_easy_init());
  if (!easy) return fail("network: cannot create an HTTP client");
  return easy;
}

Result<ParsedUrl> parseUrl(std::string_view text) {
  ParsedUrl url;
  url.handle.reset(curl_url());
  if (!url.handle) return fail("out of memory");
  // A string_view need not end in a null character, which curl_url_set relies on.
  const std::string copy(text);
  if (CURLUcode rc = curl_url_set(url.handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
      rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  url.scheme = lowered(part(url.handle.get(), CURLUPART_SCHEME).value_or(""));
  url.host = lowered(part(url.handle.get(), CURLUPART_HOST).value_or(""));
  // libcurl keeps the host as written; the rules compare lower-case names.
  if (!url.host.empty() && curl_url_set(url.handle.get(), CURLUPART_HOST, url.host.c_str(), 0) != CURLUE_OK)
    return fail("Bad hostname");
  const auto port = part(url.handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port ? std::stoi(*port) : 0;
  url.hasCredentials =
      part(url.handle.get(), CURLUPART_USER).has_value() || part(url.handle.get(), CURLUPART_PASSWORD).has_value();
  return url;
}

Result<std::string> serialiseUrl(const ParsedUrl& url) {
  auto text = part(url.handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!text) return fail("cannot write the URL");
  return std::move(*text);
}

}  // namespace iw

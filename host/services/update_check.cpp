#include "services/update_check.h"

#include "app/command_handlers.h"
#include "services/curl_handles.h"
#include "services/website.h"
#include "storage/utf8.h"

namespace iw {
namespace {

constexpr long kTimeoutSeconds = 10;

struct Download {
  CURL* curl = nullptr;
  std::string body;
  // Set when the transfer was stopped on purpose; it is the answer then.
  std::optional<std::string> refusal;
};

// At the end of the head the status and the announced length are known: a
// refusal there saves reading a body that would be thrown away.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl_easy_getinfo(download.curl, CURLINFO_RESPONSE_CODE, &status);
  // An interim response, or a proxy's answer to CONNECT: the real one follows.
  if (status < 200) return length;
  if (status != 200) {
    download.refusal = "status " + std::to_string(status);
    return 0;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(download.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > static_cast<curl_off_t>(kManifestLimit)) {
    download.refusal = "response too large";
    return 0;
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t length = size * count;
  if (download.body.size() + length > kManifestLimit) {
    download.refusal = "response too large";
    return 0;
  }
  download.body.append(data, length);
  return length;
}

}  // namespace

std::string manifestUrl() { return websiteBase() + "/desktop/latest.json"; }

Result<std::string> fetchManifest(const std::string& url) {
  auto easy = newCurlEasy();
  if (!easy) return std::move(easy).takeError();
  Download download;
  download.curl = easy->get();
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* curl = download.curl;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible)");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &download);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode rc = curl_easy_perform(curl);
  if (download.refusal) return fail(*download.refusal);
  if (rc != CURLE_OK) return fail(std::string("network: ") + (errorText[0] ? errorText : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return fail("status " + std::to_string(status));
  if (!isValidUtf8(download.body)) return fail("response is not utf-8");
  return std::move(download.body);
}

CommandResult checkLatest(HostContext&, const CommandArgs&) {
  auto manifest = fetchManifest(manifestUrl());
  if (!manifest) return std::move(manifest).takeError();
  return Answer::value(std::move(*manifest));
}

}  // namespace iw

/*
 * Sends an HTTP request for the caller, but only to the configured API address or a listed Dropbox
 * host. httpRequest parses the description from the first header argument, builds the rules and
 * calls proxyRequest, which checks the target and method, filters the headers and runs one
 * blocking libcurl transfer. The callbacks collect headers and body in an Exchange, and
 * frameResponse packs the result into one byte string. A refused target, method or header value
 * ends the call before the transfer starts.
 */
#include "services/http_proxy.h"

#include <algorithm>
#include <array>

#include "app/command_handlers.h"
#include "services/curl_handles.h"
#include "services/http_text.h"

#ifndef IW_DROPBOX_API_HOST
#error "IW_DROPBOX_API_HOST must be set by the build"
#endif
#ifndef IW_DROPBOX_CONTENT_HOST
#error "IW_DROPBOX_CONTENT_HOST must be set by the build"
#endif

namespace iw {
namespace {

// Kept in lower case, because allowedHeaders lower-cases a name before looking it up here.
constexpr std::array<std::string_view, 5> kGeneralHeaders = {"authorization", "content-type", "accept", "if-match",
                                                             "if-none-match"};
constexpr std::string_view kApiOnlyHeader = "x-inkwarden-protocol";
constexpr std::string_view kDropboxOnlyHeader = "dropbox-api-arg";
constexpr long kConnectTimeoutSeconds = 20;

Error badMeta(std::string_view why) { return fail("bad meta: " + std::string(why)); }

// Bytes that would end the header line or smuggle another one are refused;
// anything else HTTP allows in a field value goes through.
bool isSendableValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    // Plain char may be negative, so without the cast bytes from 0x80 up, as in UTF-8 text, would
    // fail the range test.
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
  });
}

// State of one transfer, shared by both callbacks through their user pointer. inHead is true from
// a status line to the empty line after its headers.
struct Exchange {
  ProxyResponse response;
  bool inHead = false;
};

// libcurl calls this once per header line, without a terminating zero. Returning anything but the
// full length would abort the transfer, so ignored lines report it too.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // An interim response (100, 103) is followed by the real one: only the
    // last response's headers are the answer's.
    exchange.response.headers = Json::object();
    exchange.inHead = true;
  } else if (line.empty()) {
    exchange.inHead = false;  // what follows the body are trailers, not headers
  } else if (exchange.inHead) {
    if (auto field = splitHeaderLine(line); field && isPrintableHeaderValue(field->second))
      exchange.response.headers[field->first] = field->second;
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->response.body.append(data, size * count);
  return size * count;
}

}  // namespace

Result<HttpMeta> parseHttpMeta(std::string_view text) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return badMeta(e.what());
  }
  if (!parsed.is_object()) return badMeta("expected an object");
  HttpMeta meta;
  // Both members are checked for presence and type first, so the get calls below cannot throw on
  // them.
  for (const char* member : {"method", "url"}) {
    auto it = parsed.find(member);
    if (it == parsed.end()) return badMeta(std::string("missing field `") + member + "`");
    if (!it->is_string()) return badMeta(std::string("`") + member + "` must be a string");
  }
  meta.method = parsed["method"].get<std::string>();
  meta.url = parsed["url"].get<std::string>();
  if (auto it = parsed.find("headers"); it != parsed.end() && !it->is_null()) {
    if (!it->is_object()) return badMeta("`headers` must be an object");
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return badMeta("header `" + name + "` must be a string");
      meta.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return meta;
}

std::vector<std::string> defaultDropboxHosts() {
  return {asciiLower(IW_DROPBOX_API_HOST), asciiLower(IW_DROPBOX_CONTENT_HOST)};
}

// Scheme, host and port must all match the API's, while a listed Dropbox host needs https. Names
// are compared exactly, with no folding of case here. A URL with credentials is refused even for a
// permitted host.
Result<ProxyTarget> classifyTarget(std::string_view scheme, std::string_view host, int port, bool hasCredentials,
                                   const ProxyRules& rules) {
  if (!hasCredentials) {
    if (scheme == rules.api.scheme && host == rules.api.host && port == rules.api.port) return ProxyTarget::Api;
    if (scheme == "https" && std::find(rules.dropboxHosts.begin(), rules.dropboxHosts.end(), host) !=
                                 rules.dropboxHosts.end())
      return ProxyTarget::Dropbox;
  }
  return fail("request to a host outside the allowlist");
}

// Headers outside the lists are dropped silently rather than refused. The two special names go
// only to their own target: a dropbox-api-arg header is not passed on to the API.
std::vector<std::pair<std::string, std::string>> allowedHeaders(const HttpMeta& meta, ProxyTarget target) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [rawName, value] : meta.headers) {
    std::string name = asciiLower(rawName);
    const bool allowed = std::find(kGeneralHeaders.begin(), kGeneralHeaders.end(), name) != kGeneralHeaders.end() ||
                         (name == kApiOnlyHeader && target == ProxyTarget::Api) ||
                         (name == kDropboxOnlyHeader && target == ProxyTarget::Dropbox);
    if (allowed) kept.emplace_back(std::move(name), value);
  }
  return kept;
}

// One second is added per 51,200 body bytes, at most 420, so the result lies between 180 and 600.
// A body of 10,485,760 bytes gets 180 + 204 = 384 seconds.
long requestTimeoutSeconds(std::uint64_t bodyBytes) {
  return 180 + static_cast<long>(std::min<std::uint64_t>(bodyBytes / 51200, 420));
}

// The layout is a four-byte length, the JSON head, then the raw body. The length is big-endian and
// counts the head alone: 300 is written as 00 00 01 2C, and the body then starts at 4 + 300.
std::string frameResponse(const ProxyResponse& response) {
  Json head = Json::object();
  head["status"] = response.status;
  head["headers"] = response.headers;
  const std::string json = head.dump();
  const auto n = static_cast<std::uint32_t>(json.size());
  std::string out;
  out.reserve(4 + json.size() + response.body.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  out += json;
  out += response.body;
  return out;
}

Result<ProxyResponse> proxyRequest(const HttpMeta& meta, std::string_view body, const ProxyRules& rules) {
  auto url = parseUrl(meta.url);
  if (!url) return fail("bad url: " + url.error());
  auto target = classifyTarget(url->scheme, url->host, url->port, url->hasCredentials, rules);
  if (!target) return std::move(target).takeError();
  const std::string method = asciiUpper(meta.method);
  if (method != "GET" && method != "PUT" && method != "POST" && method != "DELETE") return fail("method not allowed");

  auto easy = newCurlEasy();
  if (!easy) return std::move(easy).takeError();
  CURL* curl = easy->get();
  CurlHeaders headers;
  bool hasContentType = false;
  for (const auto& [name, value] : allowedHeaders(meta, *target)) {
    if (!isSendableValue(value)) return fail("network: invalid value for header " + name);
    hasContentType = hasContentType || name == "content-type";
    // "name:" would tell libcurl to drop the header; "name;" sends it empty.
    if (!headers.append(value.empty() ? name + ";" : name + ": " + value)) return fail("network: out of memory");
  }
  // PUT and POST count as having a body even when it is empty, GET and DELETE only when bytes were
  // given.
  const bool withBody = (method != "GET" && method != "DELETE") || !body.empty();
  // libcurl would otherwise add a form content type to bodies and an
  // Expect: 100-continue round trip to large ones.
  if (withBody && !hasContentType && !headers.append("Content-Type:")) return fail("network: out of memory");
  if (!headers.append("Expect:")) return fail("network: out of memory");

  Exchange exchange;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_CURLU, url->handle.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Only the first URL was checked against the rules, so a redirect goes back to the caller as the
  // answer instead of being followed.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, requestTimeoutSeconds(body.size()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kProxyUserAgent).c_str());
  // Set for each method, since POSTFIELDS alone would make the request a POST.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (withBody) {
    // libcurl does not copy this data, so body must stay alive until the transfer ends. The size
    // is passed because the view may hold zero bytes and need not end in one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  if (!rules.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, rules.caFile.c_str());

  if (CURLcode rc = curl_easy_perform(curl); rc != CURLE_OK)
    return fail(std::string("network: ") + (errorText[0] ? errorText : curl_easy_strerror(rc)));
  // A status such as 404 is still a success here; only a failed transfer became an error above.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
  return std::move(exchange.response);
}

CommandResult httpRequest(HostContext& host, const CommandArgs& args) {
  auto meta = parseHttpMeta(args.headers.at(0));
  if (!meta) return std::move(meta).takeError();
  auto api = apiBaseUrl();
  if (!api) return std::move(api).takeError();
  ProxyRules rules{std::move(*api), defaultDropboxHosts(), {}};
  // Extra hosts from the test trust join the Dropbox list and so still need https.
  if (const ProxyTestTrust* trust = host.proxyTestTrust) {
    rules.dropboxHosts.insert(rules.dropboxHosts.end(), trust->dropboxHosts.begin(), trust->dropboxHosts.end());
    rules.caFile = trust->caFile;
  }
  auto response = proxyRequest(*meta, args.body, rules);
  if (!response) return std::move(response).takeError();
  return Answer::raw(frameResponse(*response));
}

}  // namespace iw

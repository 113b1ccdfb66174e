#pragma once
// http_request: the page's only way onto the network. A narrow proxy that lets
// through four methods, a short list of request headers, and requests to the
// cloud API origin and the two Dropbox hosts; redirects reach the page as sent.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.h"
#include "common/result.h"
#include "storage/api_url.h"

namespace iw {

inline constexpr std::string_view kProxyUserAgent = "Inkwarden-Desktop/0.2.0";

struct HttpMeta {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // as the page wrote them
};

// The x-iw-meta header's JSON; failures are "bad meta: ...".
Result<HttpMeta> parseHttpMeta(std::string_view text);

enum class ProxyTarget { Api, Dropbox };

struct ProxyRules {
  ApiUrl api;
  std::vector<std::string> dropboxHosts;  // lower case
  // Empty: the system's trust settings.
  std::string caFile;
};

// The build's Dropbox API and content hosts.
std::vector<std::string> defaultDropboxHosts();

// Which allowed target a URL is, from its scheme, lower-case host and port.
// A URL with a user or password is never a target.
Result<ProxyTarget> classifyTarget(std::string_view scheme, std::string_view host, int port, bool hasCredentials,
                                   const ProxyRules& rules);

// The request headers that go out: names lower-cased, only the allowed ones
// for this target, in the page's order.
std::vector<std::pair<std::string, std::string>> allowedHeaders(const HttpMeta& meta, ProxyTarget target);

// 180 s plus one second per complete 51,200 bytes of body, at most 600 s.
long requestTimeoutSeconds(std::uint64_t bodyBytes);

struct ProxyResponse {
  long status = 0;
  Json headers = Json::object();  // lower-case name to value, last value wins
  std::string body;
};

// The answer bytes: a 4-byte big-endian length, that much JSON
// {"status", "headers"}, then the body.
std::string frameResponse(const ProxyResponse& response);

// Checks and sends one request with its own client.
Result<ProxyResponse> proxyRequest(const HttpMeta& meta, std::string_view body, const ProxyRules& rules);

}  // namespace iw

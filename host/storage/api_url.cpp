#include "storage/api_url.h"

#include <algorithm>
#include <cstdlib>

#include "storage/utf8.h"

#ifndef IW_DEFAULT_API_URL
#error "IW_DEFAULT_API_URL must be set by the build"
#endif

namespace iw {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

Error badUrl(std::string_view why) { return fail("bad API url: " + std::string(why)); }

int defaultPort(std::string_view scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : 0; }

struct Parsed {
  std::string scheme;
  bool hasUserInfo = false;
  std::string host;
  int port = 0;
  std::string rest;  // path, query and fragment as written
};

// A deliberately narrow parser: anything it does not understand is refused
// rather than guessed at, since this URL decides where account tokens go.
Result<Parsed> parse(std::string_view url) {
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    // No spaces, controls, non-ASCII or backslashes (which some parsers read as "/").
    if (u <= 0x20 || u >= 0x7F || c == '\\') return badUrl("invalid character");
  }
  Parsed out;
  std::size_t colon = url.find(':');
  bool schemeOk = colon != std::string_view::npos && colon > 0 && isAlpha(url[0]) &&
                  std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon),
                              [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
  if (!schemeOk) return badUrl("relative URL without a base");
  out.scheme = lowered(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) {
    if (out.scheme == "https" || out.scheme == "http") return badUrl("empty host");
    out.rest = rest;
    return out;
  }
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  out.rest = end == std::string_view::npos ? "" : rest.substr(end);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.hasUserInfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view hostText, portText;
  bool hasPort = false;
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return badUrl("invalid IPv6 address");
    std::string_view inside = authority.substr(1, close - 1);
    bool ok = inside.find(':') != std::string_view::npos &&
              std::all_of(inside.begin(), inside.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
    if (!ok) return badUrl("invalid IPv6 address");
    hostText = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return badUrl("invalid IPv6 address");
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    std::size_t portColon = authority.find(':');
    hostText = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      hasPort = true;
      portText = authority.substr(portColon + 1);
    }
    for (char c : hostText)
      if (!(isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_')) return badUrl("invalid domain character");
  }
  if (hostText.empty() && (out.scheme == "https" || out.scheme == "http")) return badUrl("empty host");
  out.host = lowered(hostText);
  out.port = defaultPort(out.scheme);
  // An empty port ("host:") means the default, as in browsers.
  if (hasPort && !portText.empty()) {
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit))
      return badUrl("invalid port number");
    int port = std::stoi(std::string(portText));
    if (port > 65535) return badUrl("invalid port number");
    out.port = port;
  }
  return out;
}

std::string stripTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string ApiUrl::origin() const {
  std::string out = scheme + "://" + host;
  if (port != defaultPort(scheme)) out += ":" + std::to_string(port);
  return out;
}

Result<ApiUrl> checkApiUrl(std::string_view candidate) {
  auto parsed = parse(stripTrailingSlashes(candidate));
  if (!parsed) return std::move(parsed).takeError();
  const bool local = parsed->host == "localhost" || parsed->host == "127.0.0.1" || parsed->host == "[::1]";
  if (!(parsed->scheme == "https" || (parsed->scheme == "http" && local)))
    return fail("API url must be https (http is allowed only for localhost)");
  if (parsed->hasUserInfo) return fail("API url must not contain credentials");
  ApiUrl url;
  url.scheme = parsed->scheme;
  url.host = parsed->host;
  url.port = parsed->port;
  url.text = stripTrailingSlashes(url.origin() + parsed->rest);
  return url;
}

Result<ApiUrl> apiBaseUrl() {
  const char* fromEnvironment = std::getenv("INKWARDEN_API_URL");
  if (fromEnvironment && isValidUtf8(fromEnvironment)) return checkApiUrl(fromEnvironment);
  return checkApiUrl(IW_DEFAULT_API_URL);
}

}  // namespace iw

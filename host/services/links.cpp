/*
 * Turns link text from the page, or the name of a help page, into a URL and hands it to the host's
 * opener. Both commands work in two stages: a function without side effects builds or refuses the
 * URL, then host.links opens it. An error from either stage is returned as it is, and success
 * answers null.
 */
#include "services/links.h"

#include <algorithm>
#include <iterator>

#include "app/command_handlers.h"
#include "services/curl_handles.h"
#include "services/http_text.h"
#include "services/website.h"

namespace iw {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// As browsers read a typed or pasted address: surrounding blanks and control
// characters go, and so do tabs and line breaks inside it.
std::string trimmed(std::string_view url) {
  // Unsigned, so that the bytes of a non-ASCII letter at either end are not taken for control
  // characters where char is signed.
  auto edge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && edge(url.front())) url.remove_prefix(1);
  while (!url.empty() && edge(url.back())) url.remove_suffix(1);
  std::string out;
  std::copy_if(url.begin(), url.end(), std::back_inserter(out), [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  return out;
}

// A mail address has no host to normalise: it is kept as written, with the
// bytes a URL may not hold percent-encoded.
std::string encodedOpaque(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The percent sign is not in this list, so "%20" stays as written instead of becoming "%2520".
    if (u <= 0x20 || u >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> externalLink(std::string_view raw) {
  const std::string url = trimmed(raw);
  const std::size_t colon = url.find(':');
  // "example.com/page" has no colon and stops here; "localhost:8080" passes as a scheme named
  // "localhost" and is refused below.
  if (colon == std::string::npos || colon == 0 || !isAlpha(url[0]) ||
      !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeChar))
    return fail("relative URL without a base");
  const std::string scheme = asciiLower(std::string_view(url).substr(0, colon));
  if (scheme == "mailto") return scheme + ":" + encodedOpaque(std::string_view(url).substr(colon + 1));
  if (scheme != "http" && scheme != "https") return fail("scheme is not allowed");
  auto parsed = parseUrl(url);
  if (!parsed) return std::move(parsed).takeError();
  // Opens the text rebuilt from the parsed parts, so the handler gets the URL that was checked and
  // not the page's spelling of it.
  return serialiseUrl(*parsed);
}

Result<std::string> helpLink(std::string_view kind, std::string_view lang) {
  // Every language but "en" gets the pages without a prefix.
  const std::string prefix = lang == "en" ? "/en" : "";
  if (kind == "site") return websiteBase() + prefix + "/";
  if (kind == "privacy") return websiteBase() + prefix + "/privacy";
  if (kind == "support") return supportMailto();
  return fail("unknown help link");
}

CommandResult openExternal(HostContext& host, const CommandArgs& args) {
  auto url = externalLink(args.str("url"));
  if (!url) return std::move(url).takeError();
  if (auto opened = host.links.open(*url); !opened) return std::move(opened).takeError();
  return Answer::null();
}

CommandResult openHelp(HostContext& host, const CommandArgs& args) {
  auto url = helpLink(args.str("kind"), args.str("lang"));
  if (!url) return std::move(url).takeError();
  if (auto opened = host.links.open(*url); !opened) return std::move(opened).takeError();
  return Answer::null();
}

}  // namespace iw

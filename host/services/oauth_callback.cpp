/*
 * Judges the head of one HTTP request that a browser sends to a loopback port at the end of an
 * OAuth sign-in, and writes the reply. judgeCallback checks the request line, then Host, path and
 * state, and only after that reads the error or the code; each failed check ends in a status
 * without an outcome. callbackResponse turns a status into the complete reply. Nothing is kept
 * between calls: the expected state and the port come from the caller.
 */
#include "services/oauth_callback.h"

#include <cstddef>
#include <vector>

#include "services/form_decoding.h"
#include "storage/utf8.h"

namespace iw {
namespace {

constexpr std::size_t kMaxCodeChars = 2048;
constexpr std::size_t kMaxErrorChars = 64;

constexpr std::string_view kDonePage =
    R"page(<!doctype html><html lang="ru"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><title>Inkwarden</title><style>body{font:16px/1.5 -apple-system,"Segoe UI",sans-serif;margin:15vh auto;max-width:28em;padding:0 1.5em;color:#222;text-align:center}@media(prefers-color-scheme:dark){body{background:#1c1c1e;color:#eee}}</style></head><body><h1>Inkwarden</h1><p>Готово. Вернитесь в Inkwarden, эту вкладку можно закрыть.</p><p lang="en">Done. Return to Inkwarden, you can close this tab.</p></body></html>)page";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Looks at every character whatever it finds, so the time taken tells an
// attacker nothing about how much of a guessed state was right.
bool sameState(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  // Collects the differing bits of each pair; a bit once set stays set, so zero at the end means
  // that every byte matched.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

// A browser that was sent here by a page of another name (DNS rebinding)
// still carries that name in Host.
bool hostIsLoopback(std::string_view value, int port) {
  std::string v(trim(value));
  for (char& c : v) c = lower(c);
  // The port is part of the comparison: for 5000, "LOCALHOST:5000" matches, while "localhost"
  // alone or with another port does not.
  const std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"})
    if (v == std::string(name) + suffix) return true;
  return false;
}

std::size_t codePoints(std::string_view utf8) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character, so é, stored as C3 A9, counts once.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Only the characters an OAuth error code is made of reach the page.
std::string cleanedError(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    // The limit counts characters kept, not read: "access denied!" becomes "accessdenied", and
    // text with nothing to keep becomes "error".
    if (out.size() == kMaxErrorChars) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
  }
  return out.empty() ? "error" : out;
}

struct CallbackParams {
  std::optional<std::string> state, error, code;
};

// A repeated name keeps its last valid value, so "code=a&code=b" gives b. A name without "=" is
// present with an empty value, which differs from being absent.
CallbackParams parseQuery(std::string_view query) {
  CallbackParams params;
  while (true) {
    const std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    const std::size_t eq = part.find('=');
    std::string name = formDecode(part.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : formDecode(part.substr(eq + 1));
    // Decoding can produce bytes that the check of the whole head could not see, such as %FF; a
    // pair like that is skipped as if it had not been sent.
    if (isValidUtf8(name) && isValidUtf8(value)) {
      if (name == "state") params.state = std::move(value);
      else if (name == "error") params.error = std::move(value);
      else if (name == "code") params.code = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

}  // namespace

CallbackVerdict judgeCallback(std::string_view head, std::string_view expectedState, int port) {
  if (!isValidUtf8(head)) return {400, std::nullopt};
  std::vector<std::string_view> lines;
  for (std::string_view rest = head;;) {
    const std::size_t end = rest.find("\r\n");
    // Runs before the end test, so the last piece is kept and lines holds at least one entry even
    // for an empty head; front() below relies on that.
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }

  const std::string_view requestLine = lines.front();
  const std::size_t space1 = requestLine.find(' ');
  // Hands npos on instead of searching from npos + 1, which wraps to 0 and would start again at
  // the beginning.
  const std::size_t space2 = space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
  if (space2 == std::string_view::npos) return {400, std::nullopt};
  if (requestLine.substr(0, space1) != "GET") return {405, std::nullopt};
  const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  if (!requestLine.substr(space2 + 1).starts_with("HTTP/1.")) return {400, std::nullopt};

  bool hostMatches = false;
  for (std::size_t i = 1; i < lines.size() && !hostMatches; ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (equalsIgnoringCase(lines[i].substr(0, colon), "host")) hostMatches = hostIsLoopback(lines[i].substr(colon + 1), port);
  }
  if (!hostMatches) return {400, std::nullopt};

  const std::size_t question = target.find('?');
  if (target.substr(0, question) != kOAuthCallbackPath) return {404, std::nullopt};
  const CallbackParams params =
      parseQuery(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));

  // Comes before error and code are looked at, so a request without the right state can neither
  // finish nor fail the sign-in.
  if (!params.state || !sameState(*params.state, expectedState)) return {400, std::nullopt};
  // An error wins over a code when both are present; the browser still gets 200 and the closing
  // page, because the request itself was in order.
  if (params.error) return {200, OAuthOutcome{false, cleanedError(*params.error)}};
  if (params.code) {
    const std::size_t chars = codePoints(*params.code);
    // An empty or overlong code falls through to the 400 below and yields no outcome.
    if (chars >= 1 && chars <= kMaxCodeChars) return {200, OAuthOutcome{true, *params.code}};
  }
  return {400, std::nullopt};
}

std::string callbackResponse(int status) {
  std::string_view reason = "Bad Request";
  if (status == 200) reason = "OK";
  else if (status == 404) reason = "Not Found";
  else if (status == 405) reason = "Method Not Allowed";
  const std::string_view body = status == 200 ? kDonePage : std::string_view();
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  // Counts bytes, as HTTP requires; the page holds Cyrillic text, so its number of characters is
  // smaller.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += "Referrer-Policy: no-referrer\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  // The page carries its style inline, so styles need this exception while everything else stays
  // blocked.
  out += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n";
  out += "Connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace iw

/*
 * Translates between the page's two channels and the host's command types, using plain strings so
 * that no web view is needed. Addresses pass through splitUri, and the scheme and host are
 * compared only after it has taken them apart. Incoming requests become a CommandCall holding
 * either raw bytes or parsed arguments; a CommandResult goes back as an HttpReply or a
 * MessageReply. Both decoders share parseArgs and the JSON output shares jsonText, which keeps the
 * two channels alike in what they accept and produce.
 */
#include "platform/bridge_protocol.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "app/page_assets.h"
#include "common/json_parse.h"

namespace iw {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7f would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct UriParts {
  std::string scheme, host, path;
};

// WebKit hands over normalised addresses, but a hand-written link in the page
// is not; splitting properly keeps "app://localhost.example/" from passing as
// the app's own origin.
std::optional<UriParts> splitUri(std::string_view uri) {
  // g_uri_split needs a terminated string, which a string_view does not promise.
  std::string text(uri);
  gchar *scheme = nullptr, *userinfo = nullptr, *host = nullptr, *path = nullptr;
  gint port = -1;
  if (!g_uri_split(text.c_str(), G_URI_FLAGS_ENCODED, &scheme, &userinfo, &host, &port, &path, nullptr, nullptr,
                   nullptr))
    return std::nullopt;
  std::optional<UriParts> parts;
  // Credentials or a port would make it a different origin from the app's.
  if (scheme && !userinfo && port == -1) parts = UriParts{lower(scheme), host ? lower(host) : "", path ? path : ""};
  g_free(scheme);
  g_free(userinfo);
  g_free(host);
  g_free(path);
  return parts;
}

// Lower-cased type of the first Content-Type header without its parameters: "Text/Plain;
// charset=utf-8" gives "text/plain". Without a ';' find returns npos and substr keeps the whole
// value. The result is empty if there is no such header.
std::string mediaType(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (lower(name) != "content-type") continue;
    std::string_view v = value;
    return lower(trim(v.substr(0, v.find(';'))));
  }
  return {};
}

void allowPageOrigin(HttpReply& reply) {
  // The page's origin differs from the ipc scheme's, so without this header
  // WebKit hides every answer from the page's fetch.
  reply.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
}

Result<nlohmann::json> parseArgs(std::string_view text) {
  // A blank text counts as a call without arguments; the JSON parser would reject it.
  if (trim(text).empty()) return nlohmann::json::object();
  try {
    return parseJson(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("invalid arguments: ") + e.what());
  }
}

}  // namespace

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> ipcCommandName(std::string_view uri) {
  auto parts = splitUri(uri);
  if (!parts || parts->scheme != kIpcScheme || parts->host != "localhost") return std::nullopt;
  std::string_view path = parts->path;
  // Needs a slash and at least one character after it: "/boot" names "boot", while "" and "/" name
  // nothing. Further slashes stay part of the name.
  if (path.empty() || path.front() != '/' || path.size() == 1) return std::nullopt;
  return std::string(path.substr(1));
}

std::optional<std::string> pagePath(std::string_view uri) {
  auto parts = splitUri(uri);
  if (!parts || parts->scheme != kPageScheme || parts->host != "localhost") return std::nullopt;
  return parts->path.empty() ? std::string("/") : parts->path;
}

bool isNavigationAllowed(std::string_view uri) {
  // These two are compared as exact text, so "about:config" falls through to pagePath and is
  // refused.
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  return pagePath(uri).has_value();
}

HttpReply pageReply(std::string_view uri) {
  HttpReply reply;
  auto path = pagePath(uri);
  auto file = path ? loadPageFile(*path) : std::nullopt;
  // A foreign address and an unknown file end in the same 404, so the reply does not tell them
  // apart.
  if (!file) {
    reply.status = 404;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.body = "not found";
    return reply;
  }
  reply.headers.emplace_back("Content-Type", file->mimeType);
  reply.headers.emplace_back("Content-Security-Policy", contentSecurityPolicy(kIpcOrigin));
  reply.body = std::move(file->content);
  return reply;
}

Result<CommandCall> decodeIpcRequest(std::string name, HeaderList headers, std::string body) {
  CommandCall call;
  call.name = std::move(name);
  // Exactly one of body and args is set in the call, which lets the receiver tell raw bytes from
  // named arguments. Raw bytes are not parsed at all.
  if (mediaType(headers) == "application/octet-stream") {
    call.body = std::move(body);
  } else {
    auto args = parseArgs(body);
    if (!args) return std::move(args).takeError();
    call.args = std::move(*args);
  }
  call.headers = std::move(headers);
  return call;
}

Result<CommandCall> decodeMessageCall(std::string name, std::string_view argsJson) {
  auto args = parseArgs(argsJson);
  if (!args) return std::move(args).takeError();
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(*args);
  return call;
}

MessageReply encodeMessageReply(CommandResult result) {
  if (!result.ok()) return {false, result.error()};
  Answer& answer = result.value();
  // A message carries text only; the page sends the commands that answer
  // bytes over the ipc scheme, so this is the page asking the wrong channel.
  if (answer.kind == AnswerKind::Raw) return {false, "ipc: this command answers raw bytes; send it over the ipc scheme"};
  return {true, jsonText(answer.json)};
}

HttpReply encodeIpcReply(CommandResult result) {
  HttpReply reply;
  if (!result.ok()) return ipcFailureReply(400, result.error());
  Answer& answer = result.value();
  if (answer.kind == AnswerKind::Raw) {
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    reply.body = std::move(answer.bytes);
  } else {
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body = jsonText(answer.json);
  }
  // The failure path returned earlier with a reply from ipcFailureReply, which adds this header
  // itself, so either way it is present once.
  allowPageOrigin(reply);
  return reply;
}

HttpReply ipcFailureReply(int status, std::string_view text) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  reply.body = std::string(text);
  allowPageOrigin(reply);
  return reply;
}

// The name and payload are inserted as JSON text, which JavaScript reads as literals. Quotes,
// backslashes and newlines in them arrive escaped and cannot end the string they stand in.
std::string hostEventScript(std::string_view name, const Json& payload) {
  return "window.dispatchEvent(new CustomEvent(" + jsonText(std::string(kHostEventName)) +
         ",{detail:{name:" + jsonText(std::string(name)) + ",payload:" + jsonText(payload) + "}}))";
}

}  // namespace iw

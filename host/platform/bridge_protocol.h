#pragma once
// The byte-level side of the webview bridge, kept apart from WebKit so that it
// can be checked without a display: which addresses belong to the app, how an
// ipc request becomes a CommandCall, how an answer becomes an HTTP response,
// and the script that hands an event to the page.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.h"

namespace iw {

// The page is served from here; the page reaches the host only at kIpcOrigin.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kIndexUri = "app://localhost/index.html";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// The script message handler through which the page sends commands whose
// arguments and answer are JSON: window.webkit.messageHandlers.<name>.
inline constexpr std::string_view kCommandHandlerName = "inkwardenCommand";

// The DOM event the page listens to for host events.
inline constexpr std::string_view kHostEventName = "inkwarden-host-event";

struct HttpReply {
  int status = 200;
  HeaderList headers;
  std::string body;
};

// The command named by "ipc://localhost/<command>"; std::nullopt for any
// other address.
std::optional<std::string> ipcCommandName(std::string_view uri);

// The page file path of an "app://localhost/..." address ("/" for the bare
// origin); std::nullopt for any other address.
std::optional<std::string> pagePath(std::string_view uri);

// Whether the webview may navigate to uri: the app's own pages, and the empty
// documents that frames start out with.
bool isNavigationAllowed(std::string_view uri);

// The page file an app address names, with its type and the page's security
// policy; 404 for an address outside the app or a file the page does not hold.
HttpReply pageReply(std::string_view uri);

// A command call from an ipc request: a body sent as application/octet-stream
// is the raw body; any other is the JSON text of the named arguments (an empty
// body means no arguments).
Result<CommandCall> decodeIpcRequest(std::string name, HeaderList headers, std::string body);

// A command call from a script message: argsJson is the JSON text of the named
// arguments, the same text the ipc scheme receives as a JSON body.
Result<CommandCall> decodeMessageCall(std::string name, std::string_view argsJson);

// What a script message is answered with: the JSON text of the answer, or the
// failure text the page's promise rejects with.
struct MessageReply {
  bool ok = true;
  std::string text;
};
MessageReply encodeMessageReply(CommandResult result);

// 200 with the JSON text or the raw bytes, or 400 with the failure text.
HttpReply encodeIpcReply(CommandResult result);

// A reply that never reached the dispatcher (wrong method, unreadable body).
HttpReply ipcFailureReply(int status, std::string_view text);

// The script that dispatches one host event in the page.
std::string hostEventScript(std::string_view name, const Json& payload);

// JSON text that never throws: invalid UTF-8 from a file name or a database
// row becomes U+FFFD instead of failing the whole answer.
std::string jsonText(const Json& value);

}  // namespace iw

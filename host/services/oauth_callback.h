#pragma once
// What the loopback receiver makes of one browser request: the HTTP status to
// answer and, for a valid callback, the flow's result.
#include <optional>
#include <string>
#include <string_view>

namespace iw {

struct OAuthOutcome {
  bool isCode = false;
  std::string text;  // the authorisation code, or the error text
};

struct CallbackVerdict {
  int status = 400;
  std::optional<OAuthOutcome> outcome;  // set only with status 200
};

inline constexpr std::string_view kOAuthCallbackPath = "/oauth/dropbox";

// head: the request line and header lines, without the blank line that ends
// them.
CallbackVerdict judgeCallback(std::string_view head, std::string_view expectedState, int port);

// The whole answer for a status: the fixed headers and, for 200, the page
// that tells the user to return to the app.
std::string callbackResponse(int status);

}  // namespace iw

#pragma once
// The loopback end of the Dropbox sign-in: a tiny HTTP server on 127.0.0.1
// and [::1] that waits for the browser's one valid redirect and hands its code
// (or the provider's error) to whoever waits for the flow.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "common/result.h"
#include "services/oauth_callback.h"

namespace iw {

// The Dropbox app registration lists exactly these redirect ports.
inline constexpr std::uint16_t kOAuthPorts[] = {47821, 47822, 47823};

struct OAuthSettings {
  std::vector<std::uint16_t> ports{std::begin(kOAuthPorts), std::end(kOAuthPorts)};
  // How long the browser has for the redirect. Only tests change it (or the
  // ports: port 0 lets them run side by side on free ports).
  std::chrono::milliseconds lifetime = std::chrono::seconds(300);
};

// Carries a flow's single result from its listener to its waiter.
class OAuthChannel {
 public:
  void send(OAuthOutcome outcome);
  // The sender is gone: a waiter without a result wakes up.
  void close();
  // Blocks until a result is sent or the sender is gone (std::nullopt).
  std::optional<OAuthOutcome> receive();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<OAuthOutcome> outcome_;
  bool closed_ = false;
};

class OAuthFlow {
 public:
  OAuthFlow(std::uint64_t number, std::shared_ptr<OAuthChannel> receiver)
      : number(number), receiver(std::move(receiver)) {}

  const std::uint64_t number;                // unique per begin
  std::shared_ptr<OAuthChannel> receiver;    // taken out once, by the waiter
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// Fails "bad state", "busy" or "ports busy"; answers the port the redirect
// URI must name.
Result<int> beginOAuthFlow(const std::shared_ptr<OAuthSlot>& slot, std::string_view expectedState,
                           const OAuthSettings& settings = {});

// Blocks until the current flow ends: its code, or its error text ("timeout",
// "cancelled", the provider's error). "not waiting" without a flow to wait for.
Result<std::string> waitOAuthFlow(OAuthSlot& slot);

// Asks the current flow, if any, to stop.
void cancelOAuthFlow(OAuthSlot& slot);

}  // namespace iw

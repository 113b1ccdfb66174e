#pragma once
// The threads of one OAuth flow: a listener that accepts connections until
// the flow ends, and a short-lived handler per connection.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "services/oauth_receiver.h"
#include "common/unique_fd.h"

namespace iw {

struct OAuthListenerJob {
  std::shared_ptr<OAuthSlot> slot;
  std::uint64_t flowNumber = 0;
  std::vector<UniqueFd> sockets;  // listening, non-blocking
  std::string expectedState;
  int port = 0;
  std::shared_ptr<OAuthChannel> sender;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::chrono::milliseconds lifetime{0};
};

// Runs the flow to its end on the calling thread: sends the result, closes
// the sockets and clears the slot if it still holds this flow.
void runOAuthListener(OAuthListenerJob job);

}  // namespace iw

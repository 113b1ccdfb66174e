#include "services/oauth_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "services/oauth_callback.h"

namespace iw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxHandlers = 16;
constexpr auto kReadDeadline = std::chrono::seconds(5);
constexpr auto kSendTimeout = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(25);
constexpr std::size_t kMaxHead = 8192;
constexpr std::size_t kReadChunk = 1024;

// What the listener shares with its handlers; handlers may outlive the flow
// by up to their read deadline.
struct FlowShared {
  std::string expectedState;
  int port = 0;
  std::atomic<int> handlers{0};
  std::mutex mutex;
  std::optional<OAuthOutcome> delivered;  // the first valid callback wins

  void deliver(OAuthOutcome outcome) {
    std::lock_guard lock(mutex);
    if (!delivered) delivered = std::move(outcome);
  }
  std::optional<OAuthOutcome> take() {
    std::lock_guard lock(mutex);
    return std::exchange(delivered, std::nullopt);
  }
};

// The request head without its closing blank line; std::nullopt for end of
// stream, a read error, the deadline or an oversized head.
std::optional<std::string> readHead(int fd, Clock::time_point deadline) {
  std::string buffer;
  char chunk[kReadChunk];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    const std::size_t searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (const std::size_t end = buffer.find("\r\n\r\n", searchFrom); end != std::string::npos) {
      if (end + 4 > kMaxHead) return std::nullopt;
      buffer.resize(end);
      return buffer;
    }
    if (buffer.size() > kMaxHead) return std::nullopt;
  }
}

void sendAll(int fd, std::string_view bytes) {
  timeval timeout{std::chrono::seconds(kSendTimeout).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser is gone or stalled: nothing more to tell it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void handleConnection(UniqueFd connection, std::shared_ptr<FlowShared> shared, Clock::time_point acceptedAt) {
  struct Release {
    FlowShared& shared;
    ~Release() { shared.handlers.fetch_sub(1); }
  } release{*shared};

  const int fd = connection.get();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  CallbackVerdict verdict;
  if (auto head = readHead(fd, acceptedAt + kReadDeadline))
    verdict = judgeCallback(*head, shared->expectedState, shared->port);
  sendAll(fd, callbackResponse(verdict.status));
  if (verdict.outcome) shared->deliver(std::move(*verdict.outcome));
  ::shutdown(fd, SHUT_RDWR);
}

void acceptPending(int listener, const std::shared_ptr<FlowShared>& shared) {
  for (;;) {
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing pending, or out of descriptors until a handler ends
    }
    // Beyond the cap a connection is dropped at once, so a flood of idle
    // connections can hold at most this many threads for the read deadline.
    if (shared->handlers.load() >= kMaxHandlers) continue;
    shared->handlers.fetch_add(1);
    try {
      std::thread(handleConnection, std::move(connection), shared, Clock::now()).detach();
    } catch (const std::system_error&) {
      shared->handlers.fetch_sub(1);
    }
  }
}

}  // namespace

void runOAuthListener(OAuthListenerJob job) {
  struct CloseSender {
    OAuthChannel& channel;
    ~CloseSender() { channel.close(); }
  } closeSender{*job.sender};

  auto shared = std::make_shared<FlowShared>();
  shared->expectedState = std::move(job.expectedState);
  shared->port = job.port;

  const auto deadline = Clock::now() + job.lifetime;
  std::optional<OAuthOutcome> result;
  while (!job.cancelled->load()) {
    if (Clock::now() >= deadline) {
      result = OAuthOutcome{false, "timeout"};
      break;
    }
    if ((result = shared->take())) break;
    for (const auto& socket : job.sockets) acceptPending(socket.get(), shared);
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!result) result = OAuthOutcome{false, "cancelled"};

  job.sockets.clear();
  {
    std::lock_guard lock(job.slot->mutex);
    if (job.slot->flow && job.slot->flow->number == job.flowNumber) job.slot->flow.reset();
  }
  job.sender->send(std::move(*result));
}

}  // namespace iw

/*
 * Starts, awaits and cancels the one sign-in flow a slot can hold. beginOAuthFlow binds the
 * loopback sockets, puts a flow in the slot and hands the sockets to a detached listener thread;
 * the result comes back through an OAuthChannel, which waitOAuthFlow takes out of the slot. The
 * slot's mutex guards the flow pointer, while cancellation is an atomic flag that the listener
 * polls. Nobody may block on the channel with that mutex held, because the listener needs it to
 * clear the slot before it sends.
 */
#include "services/oauth_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "services/oauth_listener.h"
#include "common/unique_fd.h"

namespace iw {
namespace {

constexpr std::size_t kMinStateLength = 16;
constexpr std::size_t kMaxStateLength = 128;
constexpr int kBusyRetries = 40;
constexpr auto kBusyRetryDelay = std::chrono::milliseconds(25);

// Accepts 16 to 128 ASCII letters, digits, '-' or '_'. Bytes above 0x7F fail all the ranges
// whether char is signed or not.
bool validState(std::string_view state) {
  if (state.size() < kMinStateLength || state.size() > kMaxStateLength) return false;
  for (char c : state)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Shared by all slots; the listener compares the number so that it clears only its own flow.
std::uint64_t nextFlowNumber() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// 0 with a listening, non-blocking socket in out; otherwise the errno of the
// step that failed.
int listenOnLoopback(int family, std::uint16_t port, UniqueFd& out) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return errno;
  const int on = 1;
  // Connections of an earlier flow may linger in TIME_WAIT on this port; a
  // live listener of another program still makes the bind fail.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int bound;
  if (family == AF_INET6) {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // errno is copied into the return value before fd's destructor closes the socket.
  if (bound != 0 || ::listen(fd.get(), SOMAXCONN) != 0) return errno;
  out = std::move(fd);
  return 0;
}

int boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return -1;
  return ntohs(addr.sin_port);
}

struct Listening {
  std::vector<UniqueFd> sockets;
  int port = 0;
};

Result<Listening> listenOnFirstFreePort(const std::vector<std::uint16_t>& ports) {
  for (std::uint16_t candidate : ports) {
    Listening listening;
    UniqueFd v4;
    if (listenOnLoopback(AF_INET, candidate, v4) != 0) continue;
    // For candidate 0 the kernel picks the port, so it is read back and IPv6 is asked for the same
    // number.
    listening.port = boundPort(v4.get());
    if (listening.port <= 0) continue;
    listening.sockets.push_back(std::move(v4));
    UniqueFd v6;
    const int v6Error = listenOnLoopback(AF_INET6, static_cast<std::uint16_t>(listening.port), v6);
    // Someone else answering on [::1] at this port would see half the
    // browsers; without IPv6 at all the IPv4 socket serves alone.
    if (v6Error == EADDRINUSE) continue;
    if (v6Error == 0) listening.sockets.push_back(std::move(v6));
    return listening;
  }
  return fail("ports busy");
}

}  // namespace

void OAuthChannel::send(OAuthOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    // The first result stays; a later one, or one after close(), is dropped.
    if (outcome_ || closed_) return;
    outcome_ = std::move(outcome);
  }
  ready_.notify_all();
}

void OAuthChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::optional<OAuthOutcome> OAuthChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return outcome_ || closed_; });
  // A result sent before close() is still handed out, because closed_ is not looked at here.
  return std::exchange(outcome_, std::nullopt);
}

Result<int> beginOAuthFlow(const std::shared_ptr<OAuthSlot>& slot, std::string_view expectedState,
                           const OAuthSettings& settings) {
  if (!validState(expectedState)) return fail("bad state");

  std::unique_lock lock(slot->mutex);
  // A cancelled flow clears itself within one listener round; give it that
  // long before calling the receiver busy.
  for (int attempt = 0; slot->flow; ++attempt) {
    // Forty waits of 25 ms make about one second, each with the mutex released so that the
    // listener can clear the slot. A flow that was not cancelled fails at once.
    if (!slot->flow->cancelled->load() || attempt == kBusyRetries) return fail("busy");
    lock.unlock();
    std::this_thread::sleep_for(kBusyRetryDelay);
    lock.lock();
  }

  auto listening = listenOnFirstFreePort(settings.ports);
  if (!listening) return std::move(listening).takeError();

  auto channel = std::make_shared<OAuthChannel>();
  auto flow = std::make_shared<OAuthFlow>(nextFlowNumber(), channel);
  // The mutex stays held until the thread has started, so no waiter sees a flow that is rolled
  // back below.
  slot->flow = flow;

  OAuthListenerJob job{slot,          flow->number,     std::move(listening->sockets), std::string(expectedState),
                       listening->port, channel,        flow->cancelled,               settings.lifetime};
  try {
    std::thread(runOAuthListener, std::move(job)).detach();
  } catch (const std::system_error& e) {
    slot->flow.reset();
    channel->close();
    return fail(e.what());
  }
  return listening->port;
}

Result<std::string> waitOAuthFlow(OAuthSlot& slot) {
  std::shared_ptr<OAuthChannel> receiver;
  {
    std::lock_guard lock(slot.mutex);
    // Moving leaves null behind, which is how a second waiter gets "not waiting"; the local
    // pointer keeps the channel alive once the slot is cleared.
    if (slot.flow) receiver = std::move(slot.flow->receiver);
  }
  if (!receiver) return fail("not waiting");
  auto outcome = receiver->receive();
  if (!outcome) return fail("cancelled");
  if (!outcome->isCode) return fail(std::move(outcome->text));
  return std::move(outcome->text);
}

void cancelOAuthFlow(OAuthSlot& slot) {
  std::lock_guard lock(slot.mutex);
  // The flow stays in the slot until its listener notices the flag.
  if (slot.flow) slot.flow->cancelled->store(true);
}

}  // namespace iw

/*
 * Runs the receiver end to end over real loopback sockets, with the test playing the browser. A
 * typical test begins a flow on a free port, parks a waiter on another thread, sends raw HTTP
 * requests and checks both the bytes answered and what the waiter gets. The fixture owns the slot
 * that begin, wait and cancel share, and stops a leftover flow after each test. The waiter has to
 * hold the flow's receiver before the callback is sent, because a finished flow leaves the slot
 * and a late waiter would find nothing. The last test drives the same path through the named
 * commands on the registered ports.
 */
#include "services/oauth_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/services_test_host.h"
#include "common/unique_fd.h"

namespace iw {
namespace {

using namespace std::chrono_literals;

// 24 characters that include an upper-case and a lower-case letter, a digit, '-' and '_', so every
// kind validState lets through is used.
const std::string kState = "Abc-123_xyzXYZ0987654321";

// Compared byte for byte with the answer's body. size() counts bytes, not characters, which is
// what Content-Length needs for the Cyrillic text.
const std::string kDonePage =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><title>Inkwarden</title><style>body{font:16px/1.5 "
    "-apple-system,\"Segoe UI\",sans-serif;margin:15vh auto;max-width:28em;padding:0 "
    "1.5em;color:#222;text-align:center}@media(prefers-color-scheme:dark){body{background:#1c1c1e;color:#eee}}</"
    "style></head><body><h1>Inkwarden</h1><p>Готово. Вернитесь в Inkwarden, эту вкладку можно закрыть.</p><p "
    "lang=\"en\">Done. Return to Inkwarden, you can close this tab.</p></body></html>";

// Answers an empty UniqueFd when the connection fails. The 15 second receive timeout keeps a
// silent server from hanging the test, yet is longer than the 5 seconds a handler waits for a
// request head.
UniqueFd connectTo(int family, int port) {
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  timeval timeout{15, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int rc;
  if (family == AF_INET6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<std::uint16_t>(port));
    addr.sin6_addr = in6addr_loopback;
    rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) return UniqueFd();
  return fd;
}

// Everything the server sends until it closes the connection.
std::string readToEnd(int fd) {
  std::string out;
  char buffer[4096];
  // Ends on a close, an error or the receive timeout alike; whatever came before is kept, so a
  // connection dropped unanswered reads as an empty string.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

std::string roundTrip(int port, const std::string& request, int family = AF_INET) {
  UniqueFd fd = connectTo(family, port);
  // A text of its own, because an empty string already means that the connection was made and
  // closed without an answer.
  if (!fd) return "no connection";
  ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  return readToEnd(fd.get());
}

std::string getRequest(int port, const std::string& target, const std::string& host = "localhost") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nAccept: */*\r\n\r\n";
}

std::string callbackQuery(const std::string& params) { return "/oauth/dropbox?" + params; }

// Without a line break find gives npos and the whole text is returned, so an empty or "no
// connection" answer shows up as it is in a failed check.
std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// Binding port 0 on [::1] succeeds only where the machine has an IPv6 loopback; the IPv6 cases are
// left out elsewhere.
bool ipv6Loopback() {
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// A listener of "another program" on 127.0.0.1 (or [::1]); port 0 picks a free one.
struct Occupant {
  explicit Occupant(std::uint16_t wanted, int family = AF_INET) : fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int rc;
    const int on = 1;
    // Lingering connections of an earlier run do not make a port busy.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET6) {
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_port = htons(wanted);
      addr.sin6_addr = in6addr_loopback;
      rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(wanted);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // Listening matters as much as binding: with SO_REUSEADDR set on both sides, Linux lets a
    // second socket bind a port that is merely bound, but not one with a live listener.
    if (rc == 0 && ::listen(fd.get(), 4) == 0) {
      // The larger of the two address types, so that getsockname has room for either family.
      sockaddr_in6 bound{};
      socklen_t length = sizeof bound;
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
      port = ntohs(bound.sin6_port);  // sin_port sits at the same offset
    }
  }
  UniqueFd fd;
  int port = 0;  // 0 when the port could not be taken
};

// Gives each test its own slot. It is held by shared_ptr because the detached listener thread and
// the asynchronous waiters keep using it on their own.
class OAuthReceiver : public ::testing::Test {
 protected:
  // Cancels what is left and polls for up to 400 times 5 ms, about two seconds, so that listeners
  // do not run on into the next test. It may be called twice: with an empty slot it returns at
  // once.
  void TearDown() override {
    cancelOAuthFlow(*slot);
    // The listener clears the slot once it has stopped.
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard lock(slot->mutex);
        if (!slot->flow) return;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  int begin(OAuthSettings settings = freePort()) {
    auto port = beginOAuthFlow(slot, kState, settings);
    EXPECT_TRUE(port.ok()) << port.error();
    // A failed begin is recorded but does not stop the test; 0 stands in for the port.
    return port.ok() ? *port : 0;
  }
  // Returns once the waiter holds the flow's receiver, so that a result sent
  // from now on reaches it.
  std::future<Result<std::string>> waitAsync() {
    auto waiter = std::async(std::launch::async, [slot = slot] { return waitOAuthFlow(*slot); });
    for (;;) {
      {
        std::lock_guard lock(slot->mutex);
        // The waiter moves the receiver out under this mutex, so a null receiver proves it has
        // arrived. An empty slot ends the loop too, or it would spin for ever on a flow that is
        // already over.
        if (!slot->flow || !slot->flow->receiver) return waiter;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  // Port 0 lets the kernel choose, and two minutes is long enough that the lifetime plays no part
  // in tests that do not set their own.
  static OAuthSettings freePort() { return OAuthSettings{{0}, std::chrono::minutes(2)}; }

  std::shared_ptr<OAuthSlot> slot = std::make_shared<OAuthSlot>();
};

TEST_F(OAuthReceiver, ACorrectCallbackShowsTheDonePageAndHandsTheCodeToTheWaiter) {
  const int port = begin();
  auto waited = waitAsync();
  // The code is form-encoded: "%2B" stands for a plus sign and a bare "+" for a space, so
  // "ab%2Bc+d" has to reach the waiter as "ab+c d".
  const std::string response = roundTrip(port, getRequest(port, callbackQuery("state=" + kState + "&code=ab%2Bc+d")));

  EXPECT_EQ(response,
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " + std::to_string(kDonePage.size()) + "\r\n"
            "Cache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
            "Connection: close\r\n"
            "\r\n" + kDonePage);
  auto code = waited.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "ab+c d");
  // This needs no pause, because the listener clears the slot before it sends the result that
  // waited.get() returned.
  EXPECT_TRUE(beginOAuthFlow(slot, kState, freePort()).ok()) << "the finished flow has left the slot";
}

// Sends the refused requests one after another to a single flow, then a valid callback to the same
// flow to show that it still works.
TEST_F(OAuthReceiver, RequestsThatAreNoValidCallbackAreRefusedAndTheFlowKeepsWaiting) {
  const int port = begin();
  auto waited = waitAsync();
  const std::string p = std::to_string(port);
  const std::string good = "state=" + kState + "&code=xyz";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
    bool halfClose = false;  // ends the stream after the request
  };
  // The wrong state keeps the right length of 24 and differs only in its last character; the
  // shorter one lacks the first. The foreign host and the wrong port come with an otherwise valid
  // query, so only the Host header can be what refuses them.
  const Case cases[] = {
      {"a favicon prefetch", getRequest(port, "/favicon.ico"), "HTTP/1.1 404 Not Found"},
      {"another path", getRequest(port, "/oauth/dropboxx?" + good), "HTTP/1.1 404 Not Found"},
      {"a wrong state", getRequest(port, callbackQuery("state=" + kState.substr(0, 23) + "Q&code=xyz")),
       "HTTP/1.1 400 Bad Request"},
      {"a shorter state", getRequest(port, callbackQuery("state=" + kState.substr(1) + "&code=xyz")),
       "HTTP/1.1 400 Bad Request"},
      {"no state", getRequest(port, callbackQuery("code=xyz")), "HTTP/1.1 400 Bad Request"},
      {"no code", getRequest(port, callbackQuery("state=" + kState)), "HTTP/1.1 400 Bad Request"},
      {"an empty code", getRequest(port, callbackQuery("state=" + kState + "&code=")), "HTTP/1.1 400 Bad Request"},
      {"a code of 2049 characters", getRequest(port, callbackQuery("state=" + kState + "&code=" + std::string(2049, 'c'))),
       "HTTP/1.1 400 Bad Request"},
      {"a foreign host", getRequest(port, callbackQuery(good), "attacker.example"), "HTTP/1.1 400 Bad Request"},
      {"the right host on another port", "GET /oauth/dropbox?" + good + " HTTP/1.1\r\nHost: localhost:1\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"no host", "GET /oauth/dropbox?" + good + " HTTP/1.1\r\nAccept: */*\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a POST", "POST /oauth/dropbox?" + good + " HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"a lower-case get", "get /oauth/dropbox?" + good + " HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"HTTP/2", "GET /oauth/dropbox?" + good + " HTTP/2\r\nHost: localhost:" + p + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"no version", "GET /oauth/dropbox?" + good + "\r\nHost: localhost:" + p + "\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a head that is no UTF-8", getRequest(port, "/favicon.ico").insert(20, "X-A: \xff\r\n"), "HTTP/1.1 400 Bad Request"},
      {"a head over 8 KiB", getRequest(port, "/favicon.ico").insert(20, "X-Pad: " + std::string(8200, 'a') + "\r\n"),
       "HTTP/1.1 400 Bad Request"},
      {"a head that never ends", "GET /oauth/dropbox?" + good + " HTTP/1.1\r\nHost: localhost:" + p + "\r\n",
       "HTTP/1.1 400 Bad Request", true},
  };
  for (const auto& c : cases) {
    std::string response;
    if (c.halfClose) {
      // Closing the sending side makes the server's recv return 0, so readHead gives up at once
      // and the verdict keeps its initial status 400. Without it the handler would sit out its
      // read deadline first.
      UniqueFd fd = connectTo(AF_INET, port);
      ::send(fd.get(), c.request.data(), c.request.size(), MSG_NOSIGNAL);
      ::shutdown(fd.get(), SHUT_WR);
      response = readToEnd(fd.get());
    } else {
      response = roundTrip(port, c.request);
    }
    EXPECT_EQ(statusLine(response), c.status) << c.what;
    EXPECT_NE(response.find("\r\nContent-Length: 0\r\n"), std::string::npos) << c.what;
    EXPECT_TRUE(response.ends_with("\r\n\r\n")) << c.what << ": no body";
  }
  // A zero wait only asks whether the future is ready; timeout means the waiter is still blocked.
  EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout) << "no refused request ends the flow";

  // A repeated parameter that does not decode is passed over; the valid one counts.
  const std::string response =
      roundTrip(port, getRequest(port, callbackQuery("code=%FF&state=" + kState + "&code=right")), AF_INET);
  EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
  auto code = waited.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, "right");
}

// An error parameter wins over the code sent beside it, and reaches the waiter as a failure with a
// filtered text.
TEST_F(OAuthReceiver, AProviderErrorEndsTheFlowWithOnlyTheCharactersOfAnErrorCode) {
  // The second value decodes to "<b>bad</b> word" and a newline; without the brackets, slash,
  // space and newline "bbadbword" is left. "%21%21" decodes to "!!", of which nothing remains, so
  // the text falls back to "error" as it does for an empty value. Seventy letters are cut to 64.
  const struct {
    std::string value;
    std::string text;
  } cases[] = {
      {"access_denied", "access_denied"},
      {"%3Cb%3Ebad%3C%2Fb%3E+word%0A", "bbadbword"},
      {"%21%21", "error"},
      {"", "error"},
      {std::string(70, 'e'), std::string(64, 'e')},
  };
  for (const auto& c : cases) {
    // A new flow each time round, since an error ends the flow just as a code does.
    const int port = begin();
    auto waited = waitAsync();
    const std::string response =
        roundTrip(port, getRequest(port, callbackQuery("error=" + c.value + "&state=" + kState + "&code=ignored")));
    EXPECT_TRUE(response.ends_with(kDonePage)) << "the user still sees the done page";
    auto result = waited.get();
    ASSERT_FALSE(result.ok()) << c.value;
    EXPECT_EQ(result.error(), c.text) << c.value;
  }
}

TEST_F(OAuthReceiver, TheCallbackIsTakenOnEitherLoopbackAddressUnderEachLoopbackName) {
  struct Case {
    int family;
    std::string host;
  };
  std::vector<Case> cases = {{AF_INET, "localhost"}, {AF_INET, "127.0.0.1"}, {AF_INET, "LocalHost"}};
  // The name localhost is tried over both families, because a browser may resolve it to either
  // address.
  if (ipv6Loopback()) cases.push_back({AF_INET6, "[::1]"}), cases.push_back({AF_INET6, "localhost"});
  for (const auto& c : cases) {
    const int port = begin();
    auto waited = waitAsync();
    // The header name is in lower case and its value is padded with spaces and a tab, so matching
    // has to ignore case and trim the value.
    const std::string request = "GET /oauth/dropbox?state=" + kState + "&code=c1 HTTP/1.1\r\nhost: \t " + c.host +
                                ":" + std::to_string(port) + " \r\n\r\n";
    EXPECT_EQ(statusLine(roundTrip(port, request, c.family)), "HTTP/1.1 200 OK") << c.host;
    auto code = waited.get();
    EXPECT_TRUE(code.ok() && *code == "c1") << c.host;
  }
}

TEST_F(OAuthReceiver, BeginChecksTheStateAndAllowsOneLiveFlow) {
  // One character below the minimum of 16, one above the maximum of 128, then strings of valid
  // length spoilt by a space, a percent sign and a two-byte UTF-8 letter.
  for (const std::string& bad : {std::string(15, 'a'), std::string(129, 'a'), std::string(20, 'a') + " ",
                                std::string(20, 'a') + "%", std::string(20, 'a') + "\xc3\xa9"}) {
    auto port = beginOAuthFlow(slot, bad, freePort());
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "bad state") << bad;
  }
  // Both limits are themselves allowed: 16 characters start a flow, and 128 get past the state
  // check and fail only because that flow is live.
  EXPECT_TRUE(beginOAuthFlow(slot, std::string(16, 'a'), freePort()).ok());
  auto second = beginOAuthFlow(slot, std::string(128, 'b'), freePort());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "busy");

  // The waiter takes the old flow's receiver before the cancel, so "cancelled" still reaches it
  // when the slot already holds the new flow.
  auto waited = waitAsync();
  cancelOAuthFlow(*slot);
  // A new flow right after a cancel waits for the old one to clear itself.
  const int port = begin();
  auto first = waited.get();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "cancelled");

  auto next = waitAsync();
  roundTrip(port, getRequest(port, callbackQuery("state=" + kState + "&code=new")));
  auto code = next.get();
  EXPECT_TRUE(code.ok() && *code == "new");
}

TEST_F(OAuthReceiver, OnlyOneWaiterTakesAFlowAndWithoutAFlowThereIsNothingToWaitFor) {
  auto none = waitOAuthFlow(*slot);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "not waiting");
  cancelOAuthFlow(*slot);  // nothing to cancel: no effect

  begin();
  auto first = waitAsync();
  // Runs on the test's own thread: it must return at once, as the first waiter has already taken
  // the receiver.
  auto second = waitOAuthFlow(*slot);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "not waiting");
  cancelOAuthFlow(*slot);
  EXPECT_EQ(first.get().error(), "cancelled");
}

TEST_F(OAuthReceiver, AFlowWithoutACallbackEndsWithTimeoutAfterItsLifetime) {
  begin(OAuthSettings{{0}, 100ms});
  // The wait has to take the receiver within the flow's 100 ms, since an ended flow leaves the
  // slot and the answer would be "not waiting".
  auto result = waitOAuthFlow(*slot);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "timeout");
}

TEST_F(OAuthReceiver, PortsHeldByOtherProgramsArePassedOverInOrder) {
  Occupant first(0), second(0);
  ASSERT_TRUE(first.port && second.port);
  int third;
  {
    // Finds a port that is free and gives it up at the end of the block, so that begin can bind
    // it.
    Occupant probe(0);
    third = probe.port;
  }
  // Both held ports fail to bind and are skipped, so the third in the list is the one answered.
  EXPECT_EQ(begin(OAuthSettings{{std::uint16_t(first.port), std::uint16_t(second.port), std::uint16_t(third)}, 2min}),
            third);
  cancelOAuthFlow(*slot);
  // Called by hand to wait until the listener has cleared the slot; the next begin then meets only
  // the busy ports.
  TearDown();

  auto busy = beginOAuthFlow(slot, kState, OAuthSettings{{std::uint16_t(first.port), std::uint16_t(second.port)}, 2min});
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "ports busy");

  if (ipv6Loopback()) {
    // Another program answering on [::1] alone would get the redirects of
    // browsers that prefer IPv6.
    Occupant v6only(0, AF_INET6);
    ASSERT_TRUE(v6only.port);
    // The IPv4 bind on this port can succeed; it is the EADDRINUSE from [::1] that rules the
    // candidate out, and with no other in the list begin fails.
    auto skipped = beginOAuthFlow(slot, kState, OAuthSettings{{std::uint16_t(v6only.port)}, 2min});
    ASSERT_FALSE(skipped.ok());
    EXPECT_EQ(skipped.error(), "ports busy");
  }
}

TEST_F(OAuthReceiver, SlowConnectionsNeitherHoldUpTheCallbackNorPileUpThreads) {
  // Fifteen idle connections leave a handler free for the browser.
  int port = begin();
  auto waited = waitAsync();
  std::vector<UniqueFd> idle;
  // Fifteen plus the browser's own connection make 16, exactly the handler limit of one flow.
  for (int i = 0; i < 15; ++i) idle.push_back(connectTo(AF_INET, port));
  EXPECT_EQ(statusLine(roundTrip(port, getRequest(port, callbackQuery("state=" + kState + "&code=first")))),
            "HTTP/1.1 200 OK");
  auto code = waited.get();
  EXPECT_TRUE(code.ok() && *code == "first");
  // Closing them ends the old flow's handlers. The next flow counts its handlers from zero in any
  // case, as the count belongs to the flow.
  idle.clear();

  // Sixteen take every handler: the next connection is closed unanswered, and
  // once the idle ones reach their read deadline the callback gets through.
  port = begin();
  waited = waitAsync();
  // These connect before the callback does, so they are accepted first and the callback is the
  // seventeenth connection.
  for (int i = 0; i < 16; ++i) idle.push_back(connectTo(AF_INET, port));
  const std::string callback = getRequest(port, callbackQuery("state=" + kState + "&code=second"));
  EXPECT_EQ(roundTrip(port, callback), "");
  // Each idle handler gives up after 5 seconds and answers its default 400, well inside the 15
  // second receive timeout of connectTo.
  for (auto& fd : idle) EXPECT_EQ(statusLine(readToEnd(fd.get())), "HTTP/1.1 400 Bad Request");
  std::string answer;
  // A handler gives its place back only after it has shut its connection down, so the client can
  // see the end slightly earlier. Retrying on an empty answer covers that gap.
  for (int attempt = 0; attempt < 200 && answer.empty(); ++attempt) {
    answer = roundTrip(port, callback);
    if (answer.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
  code = waited.get();
  EXPECT_TRUE(code.ok() && *code == "second");
}

// The one test on the registered ports, so that parallel runs do not meet there.
TEST(OAuthCommands, TheCommandsRunAFlowOnTheFirstRegisteredPortThatIsFree) {
  Occupant first(kOAuthPorts[0]), second(kOAuthPorts[1]);  // taken already if these fail: just as good
  {
    // Only tests that the port can be taken; leaving the block releases it for the flow.
    Occupant third(kOAuthPorts[2]);
    if (!third.port) GTEST_SKIP() << "port 47823 is held by another program";
  }
  testing::ServicesHost host;
  auto bad = host.named("oauth_begin", {{"expectedState", "short"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "bad state");

  auto port = host.named("oauth_begin", {{"expectedState", kState}});
  ASSERT_TRUE(port.ok()) << port.error();
  EXPECT_EQ(port->json, 47823);
  auto waited = std::async(std::launch::async, [&] { return host.named("oauth_wait"); });
  // Waits until the oauth_wait thread has taken the receiver. The lock ends with the loop body, so
  // the sleep in the loop header runs without it and the waiter can get in.
  for (bool taken = false; !taken; std::this_thread::sleep_for(1ms)) {
    std::lock_guard lock(host.state.oauth->mutex);
    taken = !host.state.oauth->flow->receiver;
  }
  roundTrip(47823, getRequest(47823, callbackQuery("state=" + kState + "&code=the-code")));
  auto code = waited.get();
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code->json, "the-code");

  // The flow is already over and gone from the slot, so this also shows that cancelling nothing
  // succeeds with null.
  auto cancelled = host.named("oauth_cancel");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled->json.is_null());
}

}  // namespace
}  // namespace iw

/*
 * Runs a real TestHost on a free loopback port and talks to it over plain sockets. Client sends
 * raw request text and cuts replies out of its buffer, while the fixture wires the host to
 * in-memory secrets and recording doubles, so exits and links can be inspected without taking
 * effect. Most tests use post(), which opens a new connection per request; the stream and
 * keep-alive tests hold a Client themselves. The cases cover commands, access checks, the page,
 * event order, dialogs and quitting.
 */
#include "testhost/testhost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace iw::testhost {
namespace {

struct Reply {
  int status = 0;
  std::string head, body;
};

// A plain socket client, so that tests control every header byte.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A missing answer fails the test instead of hanging it.
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect";
  }
  ~Client() { ::close(fd_); }
  void send(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
  // Reads until `until` appears (or the peer closes).
  std::string readUntil(const std::string& until) {
    // The text found stays in the buffer, so a later call sees it again and returns everything
    // received so far.
    while (buffer_.find(until) == std::string::npos) {
      char c[4096];
      ssize_t n = ::recv(fd_, c, sizeof c, 0);
      if (n <= 0) break;
      buffer_.append(c, static_cast<std::size_t>(n));
    }
    return buffer_;
  }
  Reply response() {
    readUntil("\r\n\r\n");
    Reply r;
    auto end = buffer_.find("\r\n\r\n");
    r.head = buffer_.substr(0, end);
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200.
    r.status = std::stoi(r.head.substr(9, 3));
    auto cl = r.head.find("Content-Length: ");
    // 16 is the length of "Content-Length: ". Without that header the body is taken as empty.
    std::size_t len = cl == std::string::npos ? 0 : std::stoul(r.head.substr(cl + 16));
    while (buffer_.size() < end + 4 + len) {
      char c[4096];
      ssize_t n = ::recv(fd_, c, sizeof c, 0);
      if (n <= 0) break;
      buffer_.append(c, static_cast<std::size_t>(n));
    }
    r.body = buffer_.substr(end + 4, len);
    // Removes just this reply, so the same connection can read another one.
    buffer_.erase(0, end + 4 + len);
    return r;
  }

 private:
  int fd_;
  std::string buffer_;
};

struct TestHostFixture : ::testing::Test {
  AppState state{::testing::TempDir()};
  MemorySecretStore secrets;
  EventHub events;
  ScriptedDialogs dialogs;
  iw::testing::RecordingApp app;
  iw::testing::RecordingLinks links;
  HostContext host{state, secrets, events, app, dialogs, {"en-US"}, links};
  // Declared after the objects it refers to, so it is destroyed, and its threads are joined,
  // before they go away.
  TestHost server{host, events, dialogs, "0123456789abcdef0123456789abcdef"};
  int port = 0;

  // Port 0 takes a free port, so test runs side by side do not collide.
  void SetUp() override { port = *server.start(0); }

  std::string hostHeader() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  // An empty token leaves the header out altogether. Lines in extra must bring their own "\r\n",
  // because they are pasted in front of Content-Length.
  Reply post(const std::string& path, const std::string& body, const std::string& extra = "",
             std::string token = "0123456789abcdef0123456789abcdef") {
    Client c(port);
    c.send("POST " + path + " HTTP/1.1\r\n" + hostHeader() + (token.empty() ? "" : "x-iw-token: " + token + "\r\n") +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return c.response();
  }
};

TEST_F(TestHostFixture, AnswersCommandsAsJsonRawOrOneLineFailures) {
  // A command without a result answers the JSON value null, and a string comes back with its
  // quotes.
  auto set = post("/ipc/secret_set", R"({"name":"iw.a","value":"v"})", "Content-Type: application/json\r\n");
  EXPECT_EQ(set.status, 200);
  EXPECT_NE(set.head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(set.body, "null");
  EXPECT_EQ(post("/ipc/secret_get", R"({"name":"iw.a"})", "Content-Type: application/json\r\n").body, "\"v\"");

  auto refused = post("/ipc/secret_get", R"({"name":"iw"})", "Content-Type: application/json\r\n");
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_EQ(refused.body, "secret name is not allowed");

  // The body type is judged by the command: the binary call gets as far as the missing header,
  // while the JSON one is refused for not being binary.
  auto raw = post("/ipc/blob_put", "bytes", "Content-Type: application/octet-stream\r\n");
  EXPECT_EQ(raw.body, "missing header x-blob-id");
  auto named = post("/ipc/blob_put", "{}", "Content-Type: application/json\r\n");
  EXPECT_EQ(named.body, "expected a binary body");
  // Broken JSON is refused while the arguments are parsed, before any command runs.
  EXPECT_EQ(post("/ipc/secret_get", "{nope", "Content-Type: application/json\r\n").status, 400);
}

TEST_F(TestHostFixture, KeepsAConnectionUsableAfterALargeBody) {
  Client c(port);
  // 8 << 20 is 8 MiB, 128 times the server's 64 KiB read chunk, so the body has to be put together
  // from many reads.
  const std::string big(8 << 20, 'x');
  const std::string head = "POST /ipc/blob_put HTTP/1.1\r\n" + hostHeader() +
                           "x-iw-token: 0123456789abcdef0123456789abcdef\r\n"
                           "Content-Type: application/octet-stream\r\n";
  c.send(head + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big);
  EXPECT_EQ(c.response().body, "missing header x-blob-id");
  // The second request succeeds on the same socket only if the server removed exactly the first
  // head and body from its buffer.
  c.send(head + "Content-Length: 1\r\n\r\nx");
  EXPECT_EQ(c.response().body, "missing header x-blob-id");
}

TEST_F(TestHostFixture, RefusesWrongTokensAndForeignHosts) {
  EXPECT_EQ(post("/ipc/blob_list", "", "", "").status, 403);
  // Same length with a different last digit, so the comparison itself has to refuse it and not the
  // length check.
  EXPECT_EQ(post("/ipc/blob_list", "", "", "0123456789abcdef0123456789abcdee").status, 403);
  EXPECT_EQ(post("/control/menu", "\"x\"", "", "").status, 403);
  // In turn: a foreign name with the right port, the right address without a port, and a known
  // name with the wrong port.
  for (std::string foreign : std::vector<std::string>{"evil.example:" + std::to_string(port), "127.0.0.1", "localhost:1"}) {
    Client c(port);
    c.send("GET / HTTP/1.1\r\nHost: " + foreign + "\r\n\r\n");
    EXPECT_EQ(c.response().status, 403) << foreign;
  }
  Client c(port);
  c.send("GET /events?token=wrong HTTP/1.1\r\n" + hostHeader() + "\r\n");
  EXPECT_EQ(c.response().status, 403);
}

TEST_F(TestHostFixture, ServesThePageWithItsPolicy) {
  Client c(port);
  // The page needs no valid token, and its policy must name localhost because the request did.
  c.send("GET /?token=x HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
  auto r = c.response();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.head.find("connect-src http://localhost:" + std::to_string(port) + "/ipc/ "), std::string::npos);
  EXPECT_NE(r.body.find("<html"), std::string::npos);
}

TEST_F(TestHostFixture, StreamsEventsFromControlsInOrder) {
  std::ofstream(::testing::TempDir() + "/dropped.txt") << "abc";
  Client stream(port);
  stream.send("GET /events?token=0123456789abcdef0123456789abcdef HTTP/1.1\r\n" + hostHeader() + "\r\n");
  // The host subscribes before it writes this line, so events from the requests below cannot be
  // missed.
  stream.readUntil(": connected\n\n");
  EXPECT_EQ(post("/control/menu", "\"close-window\"").status, 200);
  EXPECT_EQ(post("/control/drag-state", "true").status, 200);
  // The folder "/" is accepted in the request but left out of the event, so one file remains, with
  // size 3 for "abc".
  EXPECT_EQ(post("/control/drop", "[\"" + ::testing::TempDir() + "/dropped.txt\", \"/\"]").status, 200);
  // A menu payload must be a string; the number is refused and emits nothing.
  EXPECT_EQ(post("/control/menu", "5").status, 400);
  auto text = stream.readUntil("\"size\":3}]\n\n");
  auto menu = text.find("event: menu\ndata: \"close-window\"\n\n");
  auto drag = text.find("event: drag-state\ndata: true\n\n");
  auto dragEnd = text.find("event: drag-state\ndata: false\n\n");
  auto dropped = text.find("event: files-dropped\ndata: [{\"token\":\"");
  ASSERT_NE(dropped, std::string::npos) << text;
  // find gives npos, the largest value, for a missing frame, so each comparison also fails when
  // its left frame never came.
  EXPECT_LT(menu, drag);
  EXPECT_LT(drag, dragEnd);
  EXPECT_LT(dragEnd, dropped);
  EXPECT_NE(text.find("\"name\":\"dropped.txt\",\"size\":3}]"), std::string::npos) << "the folder is left out";
  EXPECT_EQ(state.pickedFiles.size(), 1u);
}

TEST_F(TestHostFixture, AnswersTheNextDialogFromPickAndSave) {
  // The answers are queued before any dialog opens; the two open dialogs below take theirs in the
  // order sent.
  EXPECT_EQ(post("/control/pick", "[\"/a\", \"/b\"]").status, 200);
  EXPECT_EQ(post("/control/pick", "null").status, 200);
  EXPECT_EQ(post("/control/save", "\"/c\"").status, 200);
  EXPECT_EQ(dialogs.openFiles("", {}, true), (std::optional<std::vector<std::string>>{{"/a", "/b"}}));
  EXPECT_EQ(dialogs.openFiles("", {}, true), std::nullopt);
  EXPECT_EQ(*dialogs.saveFile("x"), std::optional<std::string>("/c"));
  // An object is neither a list of paths nor null.
  EXPECT_EQ(post("/control/pick", "{}").status, 400);
}

TEST_F(TestHostFixture, TurnsAQuitRequestIntoAnEventAndQuitNowIntoAnExit) {
  Client stream(port);
  stream.send("GET /events?token=0123456789abcdef0123456789abcdef HTTP/1.1\r\n" + hostHeader() + "\r\n");
  stream.readUntil(": connected\n\n");
  EXPECT_EQ(post("/control/quit-request", "").status, 200);
  // The request alone just tells the page. The single exit counted below therefore comes from
  // quit_now.
  EXPECT_NE(stream.readUntil("event: quit-requested\ndata: null\n\n").find("quit-requested"), std::string::npos);
  EXPECT_EQ(post("/ipc/quit_now", "{}", "Content-Type: application/json\r\n").body, "null");
  EXPECT_EQ(app.exits.load(), 1);
  EXPECT_EQ(app.lastExitCode.load(), 0);
}

}  // namespace
}  // namespace iw::testhost

// Two copies of the app's host talk to the server through their own HTTP
// proxy command, exactly as the page will: what the proxy lets through (its
// header allow-list, DELETE with a body, raw blob bodies) is what the server
// must understand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/server_process.h"

#ifndef IW_TESTHOST_BINARY
#error "IW_TESTHOST_BINARY must name the test host binary"
#endif

namespace iw::server::testing {
namespace {

// Starts two host processes and lets a small client send cloud requests through each one's proxy
// command to one real server. A request goes from CloudClient to AppHost, which wraps it in a
// local call to the host, and the host forwards it; the framed answer comes back the same way and
// ends up in a ProxyReply. The test then plays two devices of one account, where the second must
// see what the first stored, and finally that the account is gone.
struct ProxyReply {
  int status = 0;
  Json headers;
  std::string body;
  // Parsing without exceptions: a body that is not JSON gives a discarded value, so the test fails
  // on its expectations instead of on a throw.
  Json json() const { return Json::parse(body, nullptr, false); }
};

class AppHost {
 public:
  // Forks the host with its stdin and stdout on pipes, then blocks until it has printed its first
  // line, which carries the port and the token. When the constructor returns, the host can be
  // called.
  AppHost(const std::filesystem::path& dataDir, const std::string& apiUrl) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      // The host's stderr is dropped, so its messages do not mix with the test's output.
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("INKWARDEN_DATA_DIR", dataDir.c_str(), 1);
      ::setenv("INKWARDEN_API_URL", apiUrl.c_str(), 1);
      ::setenv("IW_TESTHOST_SECRETS", "memory", 1);
      ::execl(IW_TESTHOST_BINARY, IW_TESTHOST_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];  // kept open: the host stops when it closes
    std::string line;
    // Read byte by byte up to the newline. The loop also ends at end of file, which is what a
    // failed exec leads to: the child exits with 127, the line stays empty and the check below
    // throws.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    auto portAt = line.find("127.0.0.1:"), tokenAt = line.find(" token ");
    if (portAt == std::string::npos || tokenAt == std::string::npos)
      throw std::runtime_error("test host did not start: " + line);
    port_ = std::stoi(line.substr(portAt + 10));
    token_ = line.substr(tokenAt + 7);
  }
  // Waits for the child after stopping it, so no zombie is left and the host has ended before the
  // test's temporary folder goes away.
  ~AppHost() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // http_request through the host's proxy; the framed answer taken apart.
  ProxyReply http(const std::string& method, const std::string& url, const Json& headers, const std::string& body) {
    // The real method, URL and headers travel as JSON in a header of the local call, which leaves
    // its body free for raw bytes. The dump escapes non-ASCII characters to keep that header plain
    // ASCII.
    Json meta = {{"method", method}, {"url", url}, {"headers", headers}};
    Request r;
    r.method = "POST";
    r.path = "/ipc/http_request";
    r.body = body;
    r.contentType = "application/octet-stream";
    r.protocol = false;
    r.extraHeaders = {"x-iw-token: " + token_, "x-iw-meta: " + meta.dump(-1, ' ', true)};
    Reply raw = send(port_, r);
    // This status is the proxy command's own. What the server answered, errors included, is in the
    // frame's head.
    if (raw.status != 200) throw std::runtime_error("http_request failed: " + raw.body);
    // Unsigned, because a length byte of 0x80 or more would otherwise be sign-extended and spoil
    // the sum.
    const auto* b = reinterpret_cast<const unsigned char*>(raw.body.data());
    // The frame is a four-byte big-endian length, the JSON head, then the body. Bytes 0, 0, 1, 44
    // give 300, so the head covers offsets 4 to 303 and the body starts at 304.
    std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
    Json head = Json::parse(raw.body.substr(4, n));
    return {head["status"].get<int>(), head["headers"], raw.body.substr(4 + n)};
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string token_;
};

// What the page's cloud client sends: the protocol header, the token, and a
// JSON or byte body with its type.
class CloudClient {
 public:
  CloudClient(AppHost& host, std::string base) : host_(host), base_(std::move(base)) {}
  // Empty until the test has signed up or logged in; json() leaves out the Authorization header
  // until then.
  std::string token;

  ProxyReply json(const std::string& method, const std::string& path, const Json& body) {
    Json headers = {{"X-Inkwarden-Protocol", "1"}, {"Content-Type", "application/json"}};
    if (!token.empty()) headers["Authorization"] = "Bearer " + token;
    return host_.http(method, base_ + path, headers, body.dump());
  }
  ProxyReply bytes(const std::string& method, const std::string& path, const std::string& body = "") {
    Json headers = {{"X-Inkwarden-Protocol", "1"}, {"Authorization", "Bearer " + token}};
    // A request without a body, such as GET or DELETE of a blob, names no content type.
    if (!body.empty()) headers["Content-Type"] = "application/octet-stream";
    return host_.http(method, base_ + path, headers, body);
  }

 private:
  // Only a reference, so the host must outlive the client; the test declares the hosts first.
  AppHost& host_;
  std::string base_;
};

TEST(AppThroughItsProxy, TwoHostsSyncItemsAndBlobsThroughTheServerAndSeeTheAccountDeleted) {
  TempDir dir;
  ServerProcess server(dir.path() / "server");
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // One host gets the API address with a trailing slash and the other without; requests built on
  // the plain base must pass through both.
  AppHost hostA(dir.path() / "a", base + "/"), hostB(dir.path() / "b", base);
  CloudClient a(hostA, base), b(hostB, base);

  TestAccount acct = newCredentials("Two.Hosts@example.org");
  acct.email = "two.hosts@example.org";
  // The full qualification is needed because the variable hides the function of the same name
  // within its own initializer.
  Json signupBody = iw::server::testing::signupBody(acct);
  ProxyReply up = a.json("POST", "/v1/auth/signup", signupBody);
  ASSERT_EQ(up.status, 200) << up.body;
  a.token = up.json()["token"];

  ProxyReply pre = b.json("POST", "/v1/auth/prelogin", {{"email", acct.email}});
  ASSERT_EQ(pre.status, 200);
  EXPECT_EQ(pre.json()["salt"], acct.salt);
  ProxyReply in = b.json("POST", "/v1/auth/login",
                         {{"email", acct.email},
                          {"authKey", acct.authKey},
                          {"device", {{"name", "Linux · 31.12"}, {"platform", "desktop"}}}});
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.json()["envelope"], acct.envelope);
  b.token = in.json()["token"];

  std::string blobId(64, 'e'), blobBytes(3'000'000, '\x7f');  // over 1 MiB: curl asks to continue first
  ASSERT_EQ(a.bytes("PUT", "/v1/blobs/" + blobId, blobBytes).status, 204);
  ProxyReply pushed = a.json("POST", "/v1/push",
                             {{"changes", {{{"id", itemId(1)}, {"baseRev", 0}, {"changeId", uuid()}, {"blob", "sealed"}}}}});
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.json()["results"][0]["rev"], 1);

  ProxyReply pulled = b.json("POST", "/v1/pull", {{"cursor", nullptr}, {"limit", 200}});
  ASSERT_EQ(pulled.status, 200);
  // Comparing the whole array also proves that the pull brings this one item with exactly these
  // three members.
  EXPECT_EQ(pulled.json()["items"], (Json{{{"id", itemId(1)}, {"rev", 1}, {"blob", "sealed"}}}));
  EXPECT_EQ(pulled.json()["cursor"], "2");
  ProxyReply got = b.bytes("GET", "/v1/blobs/" + blobId);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, blobBytes);
  // The second device deletes a blob the first one uploaded, on the condition ifSeq=2, the cursor
  // it has just pulled.
  EXPECT_EQ(b.bytes("DELETE", "/v1/blobs/" + blobId + "?ifSeq=2").status, 204);

  // DELETE with a JSON body, as account deletion sends it.
  ProxyReply deleted = a.json("DELETE", "/v1/account", {{"authKey", acct.authKey}});
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  // The second host was not told of the deletion; it finds out from its next ordinary pull, with a
  // token that was valid until then.
  ProxyReply after = b.json("POST", "/v1/pull", {{"cursor", "2"}, {"limit", 200}});
  EXPECT_EQ(after.status, 410);
  EXPECT_EQ(after.json()["error"], "account_deleted");
}

}  // namespace
}  // namespace iw::server::testing

/*
 * The proxy is tested from both ends: a loopback server records what went out, and the framed
 * answer is taken apart to see what the page would receive. The fixture points the cloud API at
 * that server through an environment variable and sends http_request through the dispatcher, so
 * header filtering, target rules, transport and framing run together. The suites after it call
 * proxyRequest, classifyTarget, allowedHeaders and requestTimeoutSeconds directly and build their
 * own rules. Refusals are checked by error text, and by an empty server record where a request
 * could have arrived.
 */
#include "services/http_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "services/curl_handles.h"
#include "services/testing/loopback_server.h"
#include "storage/storage_test_host.h"

namespace iw {
namespace {

using testing::LoopbackServer;
using testing::SeenRequest;

// The parts of a framed answer, as unframe reads them back.
struct Unframed {
  long status = 0;
  nlohmann::json headers;
  std::string body;
};

// Undoes frameResponse: length bytes 00 00 01 02 give n = 258, so the JSON is read from offset 4
// and the body from offset 262 to the end.
Unframed unframe(const std::string& bytes) {
  EXPECT_GE(bytes.size(), 4u);
  std::uint32_t n = 0;
  // The cast matters where char is signed: a length byte of 0x80 or more would otherwise be
  // widened to a negative number and overwrite the higher bytes already collected.
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  auto head = nlohmann::json::parse(bytes.substr(4, n));
  return {head.at("status").get<long>(), head.at("headers"), bytes.substr(4 + n)};
}

// The cloud API points at a loopback server, as INKWARDEN_API_URL does for a
// developer's local service; the calls go through the real dispatcher.
struct Proxy : ::testing::Test {
  // Calls respond anew for each request, so a test can replace it after the fixture is built and
  // the running server uses the new one.
  LoopbackServer server{[this](const SeenRequest& r) { return respond(r); }};
  std::function<std::string(const SeenRequest&)> respond = [](const SeenRequest&) {
    return LoopbackServer::response(200, {}, "ok");
  };
  testing::TempDir dir;
  testing::StorageHost host{dir.path()};
  // Declared after server because members are initialised in declaration order and the port must
  // be known here.
  std::string api = "http://localhost:" + std::to_string(server.port());

  // The variable belongs to the whole process, so TearDown removes it again; otherwise later tests
  // would inherit the address of a server that is gone.
  void SetUp() override { ::setenv("INKWARDEN_API_URL", api.c_str(), 1); }
  void TearDown() override { ::unsetenv("INKWARDEN_API_URL"); }

  CommandResult call(const nlohmann::json& meta, std::optional<std::string> body = std::nullopt) {
    return host.call({"http_request", std::nullopt, std::move(body), {{"X-IW-Meta", meta.dump()}}});
  }
  // Takes the header text unchanged, because dump() in call can only produce well-formed JSON and
  // the parser's refusal needs something else.
  CommandResult callRaw(std::string metaText) {
    return host.call({"http_request", std::nullopt, std::string(), {{"x-iw-meta", std::move(metaText)}}});
  }
};

// The page sends eight headers and four must arrive. Its User-Agent and Host are replaced by the
// proxy's own values, and Dropbox-API-Arg is dropped because the target is the cloud API.
TEST_F(Proxy, PassesOnOnlyTheAllowedHeadersAndAnswersTheFramedResponse) {
  respond = [](const SeenRequest&) {
    // An interim response first: only the final one's headers are the answer's.
    return "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n" +
           LoopbackServer::response(201, {"X-Dup: first", "X-Dup: last", "ETag:  \"v2\"  ", "X-Bad: caf\xc3\xa9"},
                                    std::string("a\0b", 3));
  };
  auto r = call({{"method", "post"},
                 {"url", api + "/v1/items?since=5"},
                 {"headers",
                  {{"Authorization", "Bearer t"},
                   {"Content-Type", "application/json"},
                   {"X-Inkwarden-Protocol", "3"},
                   {"If-None-Match", "\"v1\""},
                   {"Cookie", "session=1"},
                   {"Dropbox-API-Arg", "{}"},
                   {"User-Agent", "page"},
                   {"Host", "elsewhere.test"}}}},
                std::string("{\"a\":1}"));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->kind, AnswerKind::Raw);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].requestLine, "POST /v1/items?since=5 HTTP/1.1");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("x-inkwarden-protocol"), "3");
  EXPECT_EQ(seen[0].header("if-none-match"), "\"v1\"");
  EXPECT_EQ(seen[0].header("user-agent"), "Inkwarden-Desktop/0.2.0");
  EXPECT_EQ(seen[0].header("host"), "localhost:" + std::to_string(server.port()));
  EXPECT_FALSE(seen[0].has("cookie"));
  EXPECT_FALSE(seen[0].has("dropbox-api-arg"));

  // On the way back the second X-Dup replaces the first, the blanks around the ETag go but its
  // quotes stay, and X-Bad is left out whole because the two bytes of its last letter are not
  // printable ASCII.
  const auto answer = unframe(r->bytes);
  EXPECT_EQ(answer.status, 201);
  // The explicit length 3 keeps the zero byte and the b after it; a plain literal would end at the
  // zero and compare one byte.
  EXPECT_EQ(answer.body, std::string("a\0b", 3));
  EXPECT_EQ(answer.headers.value("x-dup", ""), "last");
  EXPECT_EQ(answer.headers.value("etag", ""), "\"v2\"");
  EXPECT_FALSE(answer.headers.contains("x-bad"));
  EXPECT_FALSE(answer.headers.contains("x-interim"));
  EXPECT_EQ(answer.headers.value("content-length", ""), "3");
}

TEST_F(Proxy, AnswersARedirectAsItCameWithoutFollowingIt) {
  // Points back at the same server, so a redirect that was followed would show up as a second
  // recorded request.
  const std::string elsewhere = api + "/elsewhere";
  respond = [&](const SeenRequest&) { return LoopbackServer::response(302, {"Location: " + elsewhere}, ""); };
  auto r = call({{"method", "GET"}, {"url", api + "/v1/start"}});
  ASSERT_TRUE(r) << r.error();
  const auto answer = unframe(r->bytes);
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.headers.value("location", ""), elsewhere);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Proxy, AcceptsAnyCaseOfMethodSchemeAndHost) {
  for (const auto& [method, url] : std::vector<std::pair<std::string, std::string>>{
           {"get", api + "/a"},
           {"Delete", "HTTP://LOCALHOST:" + std::to_string(server.port()) + "/b"},
       }) {
    auto r = call({{"method", method}, {"url", url}});
    ASSERT_TRUE(r) << method << " " << url << ": " << r.error();
    EXPECT_EQ(unframe(r->bytes).status, 200);
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].requestLine, "GET /a HTTP/1.1");
  EXPECT_EQ(seen[1].requestLine, "DELETE /b HTTP/1.1");
}

TEST_F(Proxy, RefusesWhatIsOutsideTheRulesBeforeSendingAnything) {
  const std::string port = std::to_string(server.port());
  // Any valid port other than the server's will do: normally the next one, but 65535 has no next
  // and takes 65534.
  const std::string otherPort = std::to_string(server.port() == 65535 ? 65534 : server.port() + 1);
  struct Case {
    nlohmann::json meta;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"method", "GET"}, {"url", "http://localhost:" + otherPort + "/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "http://127.0.0.1:" + port + "/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "https://localhost:" + port + "/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "http://user:pw@localhost:" + port + "/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "http://user@localhost:" + port + "/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "ftp://localhost:" + port + "/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "http://api.dropboxapi.com/2/files"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "https://api.dropboxapi.com.evil.test/"}}, "request to a host outside the allowlist"},
      {{{"method", "GET"}, {"url", "https://dropboxapi.com/"}}, "request to a host outside the allowlist"},
      {{{"method", "patch"}, {"url", api + "/"}}, "method not allowed"},
      {{{"method", "HEAD"}, {"url", api + "/"}}, "method not allowed"},
      {{{"method", "GET"}, {"url", "localhost/v1"}}, "bad url: "},
      {{{"url", api + "/"}}, "bad meta: "},
      {{{"method", "GET"}, {"url", api + "/"}, {"headers", {{"accept", 1}}}}, "bad meta: "},
      {{{"method", "GET"}, {"url", api + "/"}, {"headers", {{"accept", "a\r\nx-injected: 1"}}}}, "network: "},
  };
  for (const auto& c : cases) {
    auto r = call(c.meta);
    ASSERT_FALSE(r) << c.meta.dump();
    // Compares only the beginning, since the rest of a "bad url", "bad meta" or "network" message
    // comes from lower layers.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.meta.dump() << " gave " << r.error();
  }
  auto notJson = callRaw("{method");
  ASSERT_FALSE(notJson);
  EXPECT_EQ(notJson.error().rfind("bad meta: ", 0), 0u) << notJson.error();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Proxy, AttachesABodyToPostAndPutAlwaysAndToGetAndDeleteOnlyWhenGiven) {
  struct Case {
    std::string method;
    std::string body;
    std::optional<std::string> contentLength;
  };
  // An absent length means the header must not be sent at all, which differs from "0": an empty
  // GET carries no body, an empty POST still announces one. The 1,100,000-byte PUT is there
  // because libcurl asks for a 100-continue by itself on large uploads.
  const std::vector<Case> cases = {
      {"GET", "", std::nullopt}, {"DELETE", "", std::nullopt}, {"GET", "q", "1"},
      {"POST", "", "0"},         {"PUT", "", "0"},             {"PUT", std::string(1'100'000, 'x'), "1100000"},
  };
  for (const auto& c : cases) {
    auto r = call({{"method", c.method}, {"url", api + "/b"}}, c.body);
    ASSERT_TRUE(r) << c.method << ": " << r.error();
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method + " with " + std::to_string(cases[i].body.size()) + " bytes");
    EXPECT_EQ(seen[i].requestLine, cases[i].method + " /b HTTP/1.1");
    EXPECT_EQ(seen[i].header("content-length"), cases[i].contentLength);
    EXPECT_EQ(seen[i].body, cases[i].body);
    // The page chose no content type and no 100-continue round trip.
    EXPECT_FALSE(seen[i].has("content-type"));
    EXPECT_FALSE(seen[i].has("expect"));
  }
}

TEST_F(Proxy, TreatsAMissingBodyAsEmptyAndSendsEmptyHeaderValues) {
  // No body argument is given, so the command sees none rather than an empty string. For the
  // header, libcurl takes "accept:" with nothing after it as an order to drop the field, so an
  // empty value needs its own form to be sent.
  auto r = call({{"method", "POST"}, {"url", api + "/e"}, {"headers", {{"accept", ""}}}});
  ASSERT_TRUE(r) << r.error();
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("content-length"), "0");
  EXPECT_EQ(seen[0].header("accept"), "");
}

TEST_F(Proxy, AdmitsStandInDropboxHostsOnlyWhenTheTestHostNamesThem) {
  // The loopback server speaks plain HTTP, so this https request can never complete; only the kind
  // of error tells whether the host was admitted.
  const nlohmann::json meta = {{"method", "POST"}, {"url", "https://127.0.0.1:" + std::to_string(server.port()) + "/2/x"}};
  auto refused = call(meta);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "request to a host outside the allowlist");

  ProxyTestTrust trust{{"127.0.0.1"}, (dir.path() / "no-such-ca.pem").string()};
  host.host.proxyTestTrust = &trust;
  auto tried = call(meta);
  // Cleared before the next assertion, which leaves the test on failure: trust is a local, while
  // host belongs to the fixture and outlives it.
  host.host.proxyTestTrust = nullptr;
  // Admitted, and then refused by TLS: the stand-in's authority is the only one trusted.
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error().rfind("network: ", 0), 0u) << tried.error();
}

TEST_F(Proxy, FailsWithTheApiUrlProblemWhenTheBaseUrlIsRefused) {
  ::setenv("INKWARDEN_API_URL", "http://api.example.test", 1);
  // The request has the same origin as the configured base, so the error can only come from the
  // check of the base URL and not from the allowlist.
  auto r = call({{"method", "GET"}, {"url", "http://api.example.test/v1"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "API url must be https (http is allowed only for localhost)");
}

TEST(ProxyTransport, ReportsAClosedPortAsANetworkFailure) {
  int port;
  {
    // Lives just long enough to be given a port; after the block nothing listens on that number
    // and connecting to it fails.
    LoopbackServer gone([](const SeenRequest&) { return std::string(); });
    port = gone.port();
  }
  auto api = checkApiUrl("http://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(api);
  HttpMeta meta{"GET", api->text + "/x", {}};
  auto r = proxyRequest(meta, "", ProxyRules{*api, defaultDropboxHosts(), {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("network: ", 0), 0u) << r.error();
}

TEST(ProxyRules, LetsThroughTheDropboxHostsOverHttpsOnAnyPortWithTheirOwnHeader) {
  auto api = checkApiUrl("https://api.inkwarden.test");
  ASSERT_TRUE(api);
  const ProxyRules rules{*api, defaultDropboxHosts(), {}};
  struct Case {
    std::string url;
    std::optional<ProxyTarget> target;
  };
  // Port 443 written out equals the https default and still matches the API, while 444 does not;
  // the Dropbox hosts match on 8443 too. A trailing dot makes a different host text and is
  // refused.
  const std::vector<Case> cases = {
      {"https://api.dropboxapi.com/2/files/list_folder", ProxyTarget::Dropbox},
      {"https://CONTENT.DropboxAPI.com:8443/2/files/upload", ProxyTarget::Dropbox},
      {"https://api.inkwarden.test:443/v1/sync", ProxyTarget::Api},
      {"https://api.inkwarden.test:444/v1/sync", std::nullopt},
      {"https://user@api.dropboxapi.com/", std::nullopt},
      {"https://api.dropboxapi.com./", std::nullopt},
      {"https://www.dropbox.com/oauth2/token", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = parseUrl(c.url);
    ASSERT_TRUE(url) << c.url;
    auto target = classifyTarget(url->scheme, url->host, url->port, url->hasCredentials, rules);
    // Turns a refusal into an empty optional, so allowed and refused cases share one comparison;
    // the error text is not checked here.
    EXPECT_EQ(target ? std::optional(*target) : std::nullopt, c.target) << c.url;
  }

  // The URL can stay empty because allowedHeaders is told the target. Each target drops the header
  // that belongs to the other, and accept passes for both.
  const HttpMeta meta{"POST", "", {{"Dropbox-API-Arg", "{}"}, {"X-Inkwarden-Protocol", "3"}, {"Accept", "*/*"}}};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(allowedHeaders(meta, ProxyTarget::Dropbox), (Headers{{"dropbox-api-arg", "{}"}, {"accept", "*/*"}}));
  EXPECT_EQ(allowedHeaders(meta, ProxyTarget::Api), (Headers{{"x-inkwarden-protocol", "3"}, {"accept", "*/*"}}));
}

TEST(ProxyRules, GrowsTheTimeoutOneSecondPerComplete51200BytesUpTo600) {
  // Only complete steps count: 51,199 bytes add nothing, and 1,000,000 / 51,200 is 19.5, which
  // adds 19. 420 steps reach 600 exactly, and 2^40 bytes stay there.
  const std::vector<std::pair<std::uint64_t, long>> cases = {
      {0, 180}, {51'199, 180}, {51'200, 181}, {1'000'000, 199}, {420 * 51'200ull, 600}, {1ull << 40, 600},
  };
  for (const auto& [bytes, seconds] : cases) EXPECT_EQ(requestTimeoutSeconds(bytes), seconds) << bytes;
}

}  // namespace
}  // namespace iw

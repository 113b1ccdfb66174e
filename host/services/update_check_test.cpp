#include "services/update_check.h"

#include <gtest/gtest.h>

#include "services/testing/loopback_server.h"

namespace iw {
namespace {

using testing::LoopbackServer;
using testing::SeenRequest;

TEST(UpdateCheck, AnswersAManifestUpToTheLimitAndRefusesOneByteMoreWithOrWithoutALength) {
  struct Case {
    std::size_t size;
    bool withLength;
    bool accepted;
  };
  for (const Case c : {Case{16384, true, true}, Case{16385, true, false}, Case{16384, false, true},
                       Case{16385, false, false}}) {
    const std::string manifest(c.size, 'm');
    LoopbackServer server(
        [&](const SeenRequest&) { return LoopbackServer::response(200, {}, manifest, c.withLength); });
    auto r = fetchManifest(server.url("/desktop/latest.json"));
    SCOPED_TRACE(std::to_string(c.size) + (c.withLength ? " with" : " without") + " Content-Length");
    if (c.accepted) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, manifest);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "response too large");
    }
  }
}

TEST(UpdateCheck, RefusesAnAnnouncedOversizeBodyEvenWhenNoneIsSent) {
  LoopbackServer server([](const SeenRequest&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
  });
  auto r = fetchManifest(server.url());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "response too large");
}

TEST(UpdateCheck, FailsWithTheStatusOfAnyOtherAnswerAndFollowsNoRedirect) {
  for (const auto& [status, headers] : std::vector<std::pair<int, std::vector<std::string>>>{
           {302, {"Location: /desktop/other.json"}}, {404, {}}, {500, {}}, {204, {}}}) {
    LoopbackServer server([&](const SeenRequest&) { return LoopbackServer::response(status, headers, "{}"); });
    auto r = fetchManifest(server.url("/desktop/latest.json"));
    ASSERT_FALSE(r) << status;
    EXPECT_EQ(r.error(), "status " + std::to_string(status));
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(UpdateCheck, RefusesABodyThatIsNotUtf8) {
  LoopbackServer server([](const SeenRequest&) { return LoopbackServer::response(200, {}, "{\"v\":\"\xff\"}"); });
  auto r = fetchManifest(server.url());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "response is not utf-8");
}

TEST(UpdateCheck, SendsAPlainGetWithTheBrowserLikeUserAgent) {
  LoopbackServer server([](const SeenRequest&) { return LoopbackServer::response(200, {}, "{\"version\":\"1.0\"}"); });
  auto r = fetchManifest(server.url("/desktop/latest.json"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "{\"version\":\"1.0\"}");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].requestLine, "GET /desktop/latest.json HTTP/1.1");
  EXPECT_EQ(seen[0].header("user-agent"), "Mozilla/5.0 (compatible)");
  EXPECT_FALSE(seen[0].has("authorization"));
}

TEST(UpdateCheck, ReportsAServerThatIsNotThereAsANetworkFailure) {
  std::string url;
  {
    LoopbackServer gone([](const SeenRequest&) { return std::string(); });
    url = gone.url();
  }
  auto r = fetchManifest(url);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("network: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace iw

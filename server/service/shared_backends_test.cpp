// Two server processes on one PostgreSQL database and one S3 bucket, as behind
// a load balancer: whatever one node accepted, the other serves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "storage/testing/test_postgres.h"
#include "storage/testing/test_s3.h"
#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

class TwoServerNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    S3Config s3 = TestS3::shared().config();
    ::setenv("AWS_ACCESS_KEY_ID", s3.accessKey.c_str(), 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", s3.secretKey.c_str(), 1);
    auto& pg = TestPostgres::shared();
    std::vector<std::string> shared = {
        "--db", pg.url(pg.newDatabase()), "--blobs",
        "s3+http://127.0.0.1:" + std::to_string(s3.port) + "/" + s3.bucket + "/nodes-" + std::to_string(::getpid())};
    one_ = std::make_unique<ServerProcess>(dir1_.path(), shared);
    // Every node has the same secret.key: tokens and sealed secrets hold on all of them.
    std::filesystem::copy_file(dir1_.path() / "secret.key", dir2_.path() / "secret.key");
    two_ = std::make_unique<ServerProcess>(dir2_.path(), shared);
  }
  void TearDown() override {
    ::unsetenv("AWS_ACCESS_KEY_ID");
    ::unsetenv("AWS_SECRET_ACCESS_KEY");
  }

  Reply blob(int port, const TestAccount& a, const std::string& method, const std::string& id,
             const std::string& bytes = "") {
    Request r;
    r.method = method;
    r.path = "/v1/blobs/" + id;
    r.body = bytes;
    if (method == "PUT") r.contentType = "application/octet-stream";
    r.token = a.token;
    r.forwardedFor = a.ip;
    return send(port, r);
  }

  TempDir dir1_, dir2_;
  std::unique_ptr<ServerProcess> one_, two_;
};

TEST_F(TwoServerNodes, ServeOneAccountTogether) {
  TestAccount a = signUp(one_->port(), uniqueEmail("nodes"));
  ASSERT_FALSE(a.token.empty());
  Reply pushed = sendJson(one_->port(), "POST", "/v1/push",
                          {{"changes", {{{"id", itemId(1)}, {"baseRev", 0}, {"changeId", uuid()}, {"blob", "sealed"}}}}},
                          a.token, a.ip);
  ASSERT_EQ(pushed.status, 200) << pushed.body;

  Reply pulled = sendJson(two_->port(), "POST", "/v1/pull", {{"cursor", nullptr}}, a.token, a.ip);
  ASSERT_EQ(pulled.status, 200) << pulled.body;
  EXPECT_EQ(pulled.json()["items"][0]["blob"], "sealed");
  EXPECT_EQ(pulled.json()["cursor"], "1");

  std::string bytes(100'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::string id(64, 'd');
  ASSERT_EQ(blob(two_->port(), a, "PUT", id, bytes).status, 204);
  Reply got = blob(one_->port(), a, "GET", id);
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.body == bytes);

  // A sign-in on node two, then the account deleted on node one: node two
  // tells the other device so, instead of treating it as signed out.
  Reply login = sendJson(two_->port(), "POST", "/v1/auth/login",
                         {{"email", a.email}, {"authKey", a.authKey}, {"device", {{"name", "Linux"}, {"platform", "desktop"}}}},
                         "", a.ip);
  ASSERT_EQ(login.status, 200) << login.body;
  std::string other = login.json()["token"];
  Reply gone = sendJson(one_->port(), "DELETE", "/v1/account", {{"authKey", a.authKey}}, a.token, a.ip);
  ASSERT_EQ(gone.status, 200) << gone.body;
  Reply after = sendJson(two_->port(), "POST", "/v1/pull", {{"cursor", nullptr}}, other, a.ip);
  EXPECT_EQ(after.status, 410);
  EXPECT_EQ(after.json().value("error", ""), "account_deleted");
}

}  // namespace
}  // namespace iw::server::testing

// The operator commands against a running server's data folder.
#include <gtest/gtest.h>

#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

TEST(AdminCommands, ListShowLimitAndDeleteAUserWhileTheServerRuns) {
  TempDir dir;
  ServerProcess server(dir.path());
  TestAccount a = signUp(server.port(), uniqueEmail("admin"));

  std::string list = server.admin({"users", "list"});
  EXPECT_NE(list.find(a.email), std::string::npos) << list;
  EXPECT_EQ(list.find(a.authKey), std::string::npos);

  EXPECT_NE(server.admin({"users", "set-limits", a.email, "--devices", "3", "--history-days", "7"})
                .find("devices 3, history days 7"),
            std::string::npos);
  Json acct = sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip).json();
  EXPECT_EQ(acct["limits"]["historyDays"], 7);
  std::string show = server.admin({"users", "show", "  " + a.email + " "});
  EXPECT_NE(show.find("devices 3"), std::string::npos) << show;
  EXPECT_NE(show.find(a.deviceId), std::string::npos) << show;
  server.admin({"users", "set-limits", a.email, "--history-days", "default"});
  acct = sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip).json();
  EXPECT_EQ(acct["limits"]["historyDays"], 90);

  int rc = 0;
  server.admin({"users", "show", "nobody@example.org"}, &rc);
  EXPECT_EQ(rc, 1);
  server.admin({"users", "set-limits", a.email, "--devices", "many"}, &rc);
  EXPECT_EQ(rc, 2);

  server.admin({"users", "delete", a.email});
  Reply r = sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip);
  EXPECT_EQ(r.status, 410);
  EXPECT_NE(server.admin({"verify"}, &rc).find("verify: ok"), std::string::npos);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(server.admin({"gc"}).find("trashed blobs removed: 0"), std::string::npos);
}

}  // namespace
}  // namespace iw::server::testing

// The operator commands against a running server's data folder.
#include <gtest/gtest.h>

#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

// Runs operator commands through the admin helper while a server is serving the same temporary
// data folder, and checks what they print and what the server then answers over HTTP. A change
// made on the command line must show in the next request without a restart, so the tests switch
// between the two sides. One test also starts a second server on a busy folder, and another starts
// one on a finished backup.
TEST(AdminCommands, ListShowLimitAndDeleteAUserWhileTheServerRuns) {
  TempDir dir;
  ServerProcess server(dir.path());
  TestAccount a = signUp(server.port(), uniqueEmail("admin"));

  std::string list = server.admin({"users", "list"});
  EXPECT_NE(list.find(a.email), std::string::npos) << list;
  // The listing names accounts but must not print the key that signs them in.
  EXPECT_EQ(list.find(a.authKey), std::string::npos);

  EXPECT_NE(server.admin({"users", "set-limits", a.email, "--devices", "3", "--history-days", "7"})
                .find("devices 3, history days 7"),
            std::string::npos);
  // Read over HTTP with the user's own token, so this shows the serving process itself picked up
  // the new limit.
  Json acct = sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip).json();
  EXPECT_EQ(acct["limits"]["historyDays"], 7);
  // The blanks around the address are deliberate: the command has to find the user despite them.
  std::string show = server.admin({"users", "show", "  " + a.email + " "});
  EXPECT_NE(show.find("devices 3"), std::string::npos) << show;
  EXPECT_NE(show.find(a.deviceId), std::string::npos) << show;
  // The word default drops the override of 7, and the account goes back to 90 days.
  server.admin({"users", "set-limits", a.email, "--history-days", "default"});
  acct = sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip).json();
  EXPECT_EQ(acct["limits"]["historyDays"], 90);

  // The exit codes differ by cause: 1 when the user does not exist, 2 when an argument such as
  // "many" is not a number.
  int rc = 0;
  server.admin({"users", "show", "nobody@example.org"}, &rc);
  EXPECT_EQ(rc, 1);
  server.admin({"users", "set-limits", a.email, "--devices", "many"}, &rc);
  EXPECT_EQ(rc, 2);

  server.admin({"users", "delete", a.email});
  // A token of a deleted account gets 410 rather than 401, so a device can tell deletion from a
  // lost session.
  Reply r = sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip);
  EXPECT_EQ(r.status, 410);
  EXPECT_NE(server.admin({"verify"}, &rc).find("verify: ok"), std::string::npos);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(server.admin({"gc"}).find("trashed blobs removed: 0"), std::string::npos);
}

TEST(AdminCommands, ASecondServerOnTheSameDataFolderRefusesToStart) {
  TempDir dir;
  ServerProcess server(dir.path());
  EXPECT_THROW(ServerProcess second(dir.path()), std::runtime_error);
  // The refused start must leave the first server working, so it still has to take a sign-up.
  TestAccount a = signUp(server.port(), uniqueEmail("single"));
  EXPECT_FALSE(a.token.empty());
}

TEST(AdminCommands, ABackupTakenWhileServingStartsAsAServerOfItsOwn) {
  TempDir dir;
  ServerProcess server(dir.path() / "live");
  TestAccount a = signUp(server.port(), uniqueEmail("backup"));
  Json change = {{"id", itemId(1)}, {"baseRev", 0}, {"changeId", uuid()}, {"blob", "sealed"}};
  ASSERT_EQ(sendJson(server.port(), "POST", "/v1/push", {{"changes", {change}}}, a.token, a.ip).status, 200);
  std::string blobId(64, '5');
  Request put{"PUT", "/v1/blobs/" + blobId, std::string(5000, 'b'), "application/octet-stream", a.token, true, a.ip, {}};
  ASSERT_EQ(send(server.port(), put).status, 204);

  // Starts at -1 so that a call which never sets it cannot pass for success.
  int rc = -1;
  std::string out = server.admin({"backup", (dir.path() / "copy").string()}, &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("blobs: 1 files"), std::string::npos) << out;
  server.admin({"backup", (dir.path() / "copy").string()}, &rc);
  EXPECT_EQ(rc, 1);  // never over an existing folder

  // The live server is still up here; the copy runs beside it and accepts the token issued there,
  // so device sessions are part of the backup.
  ServerProcess restored(dir.path() / "copy");
  Reply pull = sendJson(restored.port(), "POST", "/v1/pull", {{"cursor", nullptr}}, a.token, a.ip);
  ASSERT_EQ(pull.status, 200) << pull.body;
  EXPECT_EQ(pull.json()["items"][0]["blob"], "sealed");
  // One push and one blob upload were made, and the cursor stands at 2.
  EXPECT_EQ(pull.json()["cursor"], "2");
  Request get{"GET", "/v1/blobs/" + blobId, "", "", a.token, true, a.ip, {}};
  EXPECT_EQ(send(restored.port(), get).body, std::string(5000, 'b'));
  Json login = {{"email", a.email}, {"authKey", a.authKey}, {"device", {{"name", "n"}, {"platform", "desktop"}}}};
  EXPECT_EQ(sendJson(restored.port(), "POST", "/v1/auth/login", login, "", a.ip).status, 200);
}

}  // namespace
}  // namespace iw::server::testing

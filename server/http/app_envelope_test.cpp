// Key envelopes exactly as the app writes them (made by the page's own
// envelope code: a sign-up, a password change, a recovery re-wrap with
// stronger parameters) pass the server's checks and chain through it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

// Replays recorded key envelopes against a real server, in the order an account would meet them:
// sign-up, password change, then a change proved by the recovery key. The fixture is loaded from
// the folder compiled in as IW_SERVER_FIXTURES and supplies keys, salts, parameters and envelopes.
// Each step builds on the version the one before it stored, so the steps cannot be reordered.
Json fixture() {
  std::ifstream in(std::string(IW_SERVER_FIXTURES) + "/app_envelopes.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

TEST(AppEnvelopes, SignUpPasswordChangeAndRecoveryRewrapChainThroughTheServer) {
  Json f = fixture();
  TempDir dir;
  ServerProcess server(dir.path());
  std::string ip = uniqueIp();
  Json device = {{"name", "Linux · 31.12"}, {"platform", "desktop"}};
  const Json& up = f["signup"];
  Reply signup = sendJson(server.port(), "POST", "/v1/auth/signup",
                          {{"email", "app@example.org"}, {"authKey", up["authKey"]}, {"rkAuth", up["rkAuth"]},
                           {"salt", up["salt"]}, {"kdf", up["kdf"]}, {"envelope", up["envelope"]}, {"device", device}},
                          "", ip);
  ASSERT_EQ(signup.status, 200) << signup.body;
  std::string token = signup.json()["token"];

  // Sends one re-wrap. The proof, either authKey or rkAuth, is merged into the body, and expected
  // must equal the stored version.
  auto change = [&](const Json& proof, const Json& next, int expected) {
    Json body = {{"newAuthKey", next["authKey"]}, {"salt", next["salt"]},         {"kdf", next["kdf"]},
                 {"envelope", next["envelope"]},   {"expectedVersion", expected}};
    for (auto& [k, v] : proof.items()) body[k] = v;
    return sendJson(server.port(), "POST", "/v1/auth/password", body, token, ip);
  };
  Reply pw = change({{"authKey", up["authKey"]}}, f["rewrap"], 1);
  ASSERT_EQ(pw.status, 200) << pw.body;
  // Still the rkAuth from sign-up: the password change replaced authKey only. Versions run 1 at
  // sign-up, 2 after the first change and 3 after this one.
  Reply rk = change({{"rkAuth", up["rkAuth"]}}, f["recoveryRewrap"], 2);
  ASSERT_EQ(rk.status, 200) << rk.body;
  EXPECT_EQ(rk.json()["version"], 3);

  // Prelogin must already hand out the newest salt and parameters, or the app would derive a key
  // that no longer matches.
  Reply pre = sendJson(server.port(), "POST", "/v1/auth/prelogin", {{"email", "app@example.org"}}, "", ip);
  EXPECT_EQ(pre.json()["salt"], f["recoveryRewrap"]["salt"]);
  EXPECT_EQ(pre.json()["kdf"].dump(), f["recoveryRewrap"]["kdf"].dump());
  Reply login = sendJson(server.port(), "POST", "/v1/auth/login",
                         {{"email", "app@example.org"}, {"authKey", f["recoveryRewrap"]["authKey"]}, {"device", device}},
                         "", ip);
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.json()["envelope"], f["recoveryRewrap"]["envelope"]);
}

}  // namespace
}  // namespace iw::server::testing

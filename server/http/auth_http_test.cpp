// Black-box tests of the account endpoints against the real binary.
#include <gtest/gtest.h>
#include <liboath/oath.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "service/totp.h"
#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

// Drives the account endpoints over HTTP: prelogin, sign-up, login, two-factor codes, devices,
// password and key changes, and deletion. GoogleTest builds the fixture anew for each test, so
// each has its own server and data folder, and attempt counters and accounts never carry over. The
// helpers send requests with the token and address held in a TestAccount; tests copy such an
// account and alter one field to play a second device, a wrong key or another address. Where an
// order matters, as with code reuse or version numbers, the steps of a test depend on those before
// them.
class AuthHttp : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir on purpose: members are built in order and destroyed in reverse, so the
  // folder exists before the server starts and is removed only after it has stopped.
  ServerProcess server{dir.path()};
  int port() const { return server.port(); }

  Reply post(const std::string& path, const Json& body, const TestAccount& a) {
    return sendJson(port(), "POST", path, body, a.token, a.ip);
  }
  Reply get(const std::string& path, const TestAccount& a) {
    Request r;
    r.path = path;
    r.token = a.token;
    r.forwardedFor = a.ip;
    return send(port(), r);
  }
  // Carries exactly one proof, under the field name given: the password key by default, the
  // recovery key for rkAuth.
  Json loginBody(const TestAccount& a, const std::string& proofField = "authKey") {
    return {{"email", a.email},
            {proofField, proofField == "authKey" ? a.authKey : a.rkAuth},
            {"device", {{"name", "Linux · 01.01"}, {"platform", "desktop"}}}};
  }
  // Sends no token, since a login creates one. Members of extra are added last and replace those
  // of the same name, which is how tests pass a totp code or replaceDeviceId.
  Reply login(const TestAccount& a, Json extra = Json::object(), const std::string& proofField = "authKey") {
    Json body = loginBody(a, proofField);
    for (auto& [k, v] : extra.items()) body[k] = v;
    return sendJson(port(), "POST", "/v1/auth/login", body, "", a.ip);
  }
};

// value() throws on anything but an object, so other bodies read as an empty code and fail the
// comparison instead.
std::string errorOf(const Reply& r) { return r.json().is_object() ? r.json().value("error", "") : ""; }

// Wall-clock seconds since the epoch, the time base that TOTP steps are counted from.
std::int64_t nowSec() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Decodes with liboath, independently of the server's own code. The library allocates the buffer
// and the caller frees it; the length is passed on because a raw secret may contain zero bytes.
// The checks are EXPECT because ASSERT needs a function returning void.
std::string fromBase32(const std::string& text) {
  char* out = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(oath_init(), OATH_OK);
  EXPECT_EQ(oath_base32_decode(text.data(), text.size(), &out, &len), OATH_OK);
  std::string s(out, len);
  std::free(out);
  return s;
}

TEST_F(AuthHttp, PreloginAnswersTheStoredSaltOrAStableFakeOneWithTheKdfInOrder) {
  TestAccount a = signUp(port(), uniqueEmail("pre"));
  Reply known = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "  " + a.email + " "}}, "", a.ip);
  ASSERT_EQ(known.status, 200);
  // Compared as raw text because the order of members counts here: salt first, then ops before
  // mem.
  EXPECT_EQ(known.body, "{\"salt\":\"" + a.salt + "\",\"kdf\":{\"ops\":3,\"mem\":67108864}}");

  // An unknown e-mail must not stand out: it gets a salt that stays the same between calls and
  // across upper and lower case, yet differs from one address to the next.
  std::string ip = uniqueIp();
  Reply u1 = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "nobody@example.org"}}, "", ip);
  Reply u2 = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "NOBODY@example.org"}}, "", ip);
  Reply other = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "somebody@example.org"}}, "", ip);
  ASSERT_EQ(u1.status, 200);
  EXPECT_EQ(u1.body, u2.body);
  EXPECT_NE(u1.json()["salt"], other.json()["salt"]);
  // Sixteen bytes in base64 take 24 characters with padding, the same length as a real salt.
  EXPECT_EQ(u1.json()["salt"].get<std::string>().size(), 24u);
  EXPECT_EQ(u1.json()["kdf"].dump(), "{\"mem\":67108864,\"ops\":3}");  // same members as a real one
  EXPECT_EQ(sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "no-at-sign"}}, "", ip).status, 400);
}

// Sixty requests pass and the next is refused. The same e-mail then works from another address, so
// the count belongs to the caller's address and not to the account asked about.
TEST_F(AuthHttp, PreloginIsLimitedPerAddress) {
  std::string ip = uniqueIp();
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "p@example.org"}}, "", ip).status, 200) << i;
  Reply r = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "p@example.org"}}, "", ip);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(errorOf(r), "too_many_attempts");
  EXPECT_GT(r.json()["retryAfterSec"].get<int>(), 0);
  EXPECT_EQ(sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", "p@example.org"}}, "", uniqueIp()).status, 200);
}

TEST_F(AuthHttp, SignupRefusesBadInputAndStoresNothing) {
  TestAccount taken = signUp(port(), uniqueEmail("taken"));
  // One way to ruin a sign-up body that is otherwise valid, with the status and error code it must
  // lead to. The text in what labels a failure.
  struct Row {
    const char* what;
    std::function<void(Json&)> spoil;
    int status;
    const char* code;
  };
  // A valid salt that belongs to no account here; the row about another salt builds its envelope
  // on it.
  std::string salt = randomB64(16);
  const Row rows[] = {
      {"e-mail without a domain dot", [](Json& b) { b["email"] = "a@b"; }, 400, "invalid_email"},
      {"e-mail already registered", [&](Json& b) { b["email"] = taken.email; }, 409, "email_taken"},
      {"authKey of 31 bytes", [](Json& b) { b["authKey"] = randomB64(31); }, 400, "bad_request"},
      {"rkAuth not base64", [](Json& b) { b["rkAuth"] = "***"; }, 400, "bad_request"},
      {"salt of 8 bytes", [](Json& b) { b["salt"] = randomB64(8); }, 400, "bad_request"},
      {"kdf weaker than the minimum",
       [&](Json& b) {
         // The envelope is rebuilt with the same ops of 2. Otherwise it would disagree with kdf,
         // and the refusal could come from the mismatch and not from the weak setting.
         b["kdf"] = {{"ops", 2}, {"mem", 67108864}};
         b["envelope"] = makeEnvelope(b["salt"], 2);
       },
       400, "bad_envelope"},
      {"envelope with another salt", [&](Json& b) { b["envelope"] = makeEnvelope(salt); }, 400, "bad_envelope"},
      {"envelope that is not JSON", [](Json& b) { b["envelope"] = "{v:2"; }, 400, "bad_envelope"},
      {"envelope over 4 KiB",
       [](Json& b) {
         // Inserted just before the closing brace, so the text remains valid JSON and only its
         // size, more than 4096 bytes, is wrong.
         std::string e = b["envelope"];
         e.insert(e.size() - 1, ",\"pad\":\"" + std::string(4096, 'x') + "\"");
         b["envelope"] = e;
       },
       400, "bad_envelope"},
      {"kdf as text", [](Json& b) { b["kdf"] = "3/64"; }, 400, "bad_request"},
      {"device missing", [](Json& b) { b.erase("device"); }, 400, "bad_request"},
      {"device name of 101 characters", [](Json& b) { b["device"]["name"] = std::string(101, 'n'); }, 400,
       "bad_request"},
  };
  for (const Row& r : rows) {
    // New credentials for each row, so a row is judged on its own defect and not on an e-mail used
    // before.
    TestAccount a = newCredentials(uniqueEmail("bad"));
    Json body = signupBody(a);
    r.spoil(body);
    Reply reply = sendJson(port(), "POST", "/v1/auth/signup", body, "", a.ip);
    EXPECT_EQ(reply.status, r.status) << r.what << ": " << reply.body;
    EXPECT_EQ(errorOf(reply), r.code) << r.what;
    EXPECT_TRUE(reply.json().contains("message")) << r.what;
    // Nothing was stored: the e-mail still answers with a fake salt.
    if (std::string(r.code) != "email_taken") {
      Reply pre = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", a.email}}, "", a.ip);
      EXPECT_NE(pre.json()["salt"], a.salt) << r.what;
    }
  }
}

// Goes through the three modes while the server runs. The same account is refused when closed and
// when not on the list, then accepted once sign-up is open, so only the mode decides.
TEST_F(AuthHttp, SignupCanBeClosedOrLimitedToInvitedAddresses) {
  EXPECT_NE(server.admin({"signup", "closed"}).find("sign-up is closed"), std::string::npos);
  TestAccount a = newCredentials(uniqueEmail("closed"));
  Reply r = sendJson(port(), "POST", "/v1/auth/signup", signupBody(a), "", a.ip);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(errorOf(r), "signup_disabled");
  EXPECT_TRUE(r.json().contains("message"));

  // By invitation: only listed e-mails, whatever their case.
  server.admin({"signup", "allowlist"});
  // Listed with a leading blank and a capital letter, but the sign-up below uses the plain
  // lower-case form and must match.
  server.admin({"signup", "allow", " Invited@Example.org"});
  Reply stranger = sendJson(port(), "POST", "/v1/auth/signup", signupBody(a), "", a.ip);
  EXPECT_EQ(stranger.status, 403);
  EXPECT_EQ(errorOf(stranger), "signup_disabled");
  TestAccount invited = newCredentials("invited@example.org");
  EXPECT_EQ(sendJson(port(), "POST", "/v1/auth/signup", signupBody(invited), "", invited.ip).status, 200);
  // The command prints the list that remains, and with its only entry removed that reads "nobody".
  std::string listing = server.admin({"signup", "disallow", "invited@example.org"});
  EXPECT_NE(listing.find("nobody"), std::string::npos) << listing;

  server.admin({"signup", "open"});
  EXPECT_EQ(sendJson(port(), "POST", "/v1/auth/signup", signupBody(a), "", a.ip).status, 200);
}

TEST_F(AuthHttp, LoginByPasswordOrRecoveryAndUnknownEmailsLookLikeWrongPasswords) {
  TestAccount a = signUp(port(), uniqueEmail("login"));
  ASSERT_FALSE(a.token.empty());
  Reply ok = login(a);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["envelope"], a.envelope);  // byte for byte
  EXPECT_EQ(ok.json()["envelopeVersion"], 1);
  EXPECT_EQ(ok.json()["userId"], a.userId);
  // Each login registers a new device with a token of its own; the one from sign-up is not handed
  // out again.
  EXPECT_NE(ok.json()["device"]["id"], a.deviceId);
  EXPECT_NE(ok.json()["token"], a.token);
  EXPECT_EQ(login(a, {}, "rkAuth").status, 200);

  TestAccount wrong = a;
  wrong.authKey = randomB64(32);
  Reply bad = login(wrong);
  TestAccount unknown = newCredentials(uniqueEmail("ghost"));
  // Both failures come from the same address, so the e-mail is the only thing that could make the
  // two answers differ. Status and body have to be equal, or login would reveal which e-mails are
  // registered.
  unknown.ip = a.ip;
  Reply ghost = login(unknown);
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(errorOf(bad), "wrong_password");
  EXPECT_EQ(ghost.status, bad.status);
  EXPECT_EQ(ghost.body, bad.body);

  // A login takes one proof; sending both is refused as malformed even though each of them is
  // right.
  Json both = loginBody(a);
  both["rkAuth"] = a.rkAuth;
  EXPECT_EQ(sendJson(port(), "POST", "/v1/auth/login", both, "", a.ip).status, 400);
}

TEST_F(AuthHttp, RepeatedWrongProofsAreSlowedDownEvenForTheRightOne) {
  TestAccount a = signUp(port(), uniqueEmail("brute"));
  TestAccount wrong = a;
  wrong.authKey = randomB64(32);
  // Five wrong proofs are answered normally and the sixth meets the block.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(login(wrong).status, 401) << i;
  Reply blocked = login(wrong);
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(errorOf(blocked), "too_many_attempts");
  EXPECT_GT(blocked.json()["retryAfterSec"].get<int>(), 0);
  EXPECT_LE(blocked.json()["retryAfterSec"].get<int>(), 60);
  // The right key is refused during the wait as well; if it passed, the block would not slow
  // guessing at all.
  EXPECT_EQ(login(a).status, 429);
  // Other accounts are unaffected.
  TestAccount b = signUp(port(), uniqueEmail("bystander"));
  EXPECT_EQ(login(b).status, 200);
}

TEST_F(AuthHttp, OneAddressGuessingAcrossManyEmailsIsStoppedToo) {
  std::string ip = uniqueIp();
  // Each guess names a different e-mail, so no single account comes near its own limit of five and
  // only the count for the address can trigger.
  for (int i = 0; i < 50; ++i) {
    TestAccount guess = newCredentials(uniqueEmail("guess"));
    guess.ip = ip;
    ASSERT_EQ(login(guess).status, 401) << i;
  }
  TestAccount victim = signUp(port(), uniqueEmail("victim"));
  // The right key from the blocked address is refused, while the same account logs in from its own
  // address.
  TestAccount fromThere = victim;
  fromThere.ip = ip;
  Reply r = login(fromThere);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(errorOf(r), "too_many_attempts");
  EXPECT_EQ(login(victim).status, 200);  // from its own address
}

TEST_F(AuthHttp, OneAddressCanSignUpTenAccountsAnHour) {
  std::string ip = uniqueIp();
  for (int i = 0; i < 10; ++i) {
    TestAccount a = newCredentials(uniqueEmail("many"));
    ASSERT_EQ(sendJson(port(), "POST", "/v1/auth/signup", signupBody(a), "", ip).status, 200) << i;
  }
  TestAccount eleventh = newCredentials(uniqueEmail("many"));
  Reply r = sendJson(port(), "POST", "/v1/auth/signup", signupBody(eleventh), "", ip);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(errorOf(r), "too_many_attempts");
  // The wait is for an hour's window, 3600 seconds. The bound of 3000 leaves room for the time the
  // ten sign-ups took.
  EXPECT_GT(r.json()["retryAfterSec"].get<int>(), 3000);
  // The refused attempt did not reserve the e-mail: the same credentials succeed from a new
  // address.
  EXPECT_EQ(sendJson(port(), "POST", "/v1/auth/signup", signupBody(eleventh), "", uniqueIp()).status, 200);
}

TEST_F(AuthHttp, TwoFactorSetupLoginReplayAndRecovery) {
  TestAccount a = signUp(port(), uniqueEmail("totp"));
  Reply setup = post("/v1/auth/totp/setup", Json::object(), a);
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::string secret = fromBase32(setup.json()["secret"]);
  ASSERT_EQ(secret.size(), 20u);
  EXPECT_NE(setup.json()["otpauthUri"].get<std::string>().find("secret="), std::string::npos);

  // Seven characters with a letter can never equal a generated code, so this refusal does not
  // depend on the secret or the clock.
  EXPECT_EQ(errorOf(post("/v1/auth/totp/confirm", {{"code", "000000x"}}, a)), "totp_invalid");
  // Read once, so t and t + 30 are always neighbouring 30-second steps: with t = 59 they fall in
  // steps 1 and 2. The later code is accepted early because the server allows for the next step.
  std::int64_t t = nowSec();
  Reply confirm = post("/v1/auth/totp/confirm", {{"code", totpCode(secret, t)}}, a);
  ASSERT_EQ(confirm.status, 200) << confirm.body;
  EXPECT_EQ(get("/v1/account", a).json()["totpEnabled"], true);
  // With the factor on, a session alone cannot start a new setup and so replace the secret in use.
  Reply again = post("/v1/auth/totp/setup", Json::object(), a);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(errorOf(again), "totp_already_enabled");

  Reply need = login(a);
  EXPECT_EQ(need.status, 401);
  EXPECT_EQ(errorOf(need), "totp_required");
  Reply wrong = login(a, {{"totp", "123456"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(errorOf(wrong), "totp_invalid");
  // The next step's code is valid once; the confirmed step and the reused code are not.
  std::string next = totpCode(secret, t + 30);
  EXPECT_EQ(login(a, {{"totp", next}}).status, 200);
  EXPECT_EQ(errorOf(login(a, {{"totp", next}})), "totp_invalid");
  EXPECT_EQ(errorOf(login(a, {{"totp", totpCode(secret, t)}})), "totp_invalid");
  // The recovery key stands in for the second factor.
  EXPECT_EQ(login(a, {}, "rkAuth").status, 200);

}

TEST_F(AuthHttp, TwoFactorSwitchOffNeedsThePasswordAndAFreshCode) {
  TestAccount a = signUp(port(), uniqueEmail("totpoff"));
  std::string secret = fromBase32(post("/v1/auth/totp/setup", Json::object(), a).json()["secret"]);
  std::int64_t t = nowSec();
  ASSERT_EQ(post("/v1/auth/totp/confirm", {{"code", totpCode(secret, t)}}, a).status, 200);
  std::string next = totpCode(secret, t + 30);
  // A wrong password must not use up the code sent with it: the same code is accepted further
  // down, once the password is right.
  Reply wrongPw = post("/v1/auth/totp/disable", {{"authKey", randomB64(32)}, {"code", next}}, a);
  EXPECT_EQ(wrongPw.status, 403);
  EXPECT_EQ(errorOf(wrongPw), "wrong_password");
  // Confirming the setup counted as a use, so that code cannot also switch the factor off.
  Reply used = post("/v1/auth/totp/disable", {{"authKey", a.authKey}, {"code", totpCode(secret, t)}}, a);
  EXPECT_EQ(used.status, 403);
  EXPECT_EQ(errorOf(used), "totp_invalid");
  EXPECT_EQ(post("/v1/auth/totp/disable", {{"authKey", a.authKey}, {"code", next}}, a).status, 200);
  // Passes without a code, which shows that the factor is really off and not merely reported so.
  EXPECT_EQ(login(a).status, 200);
  EXPECT_EQ(get("/v1/account", a).json()["totpEnabled"], false);
}

TEST_F(AuthHttp, DeviceLimitListsDevicesOnlyAfterTheProofAndReplacementIsAtomic) {
  TestAccount a = signUp(port(), uniqueEmail("limit"));
  // The device from sign-up counts as the first, so one more login fills the limit of two.
  server.admin({"users", "set-limits", a.email, "--devices", "2"});
  Reply second = login(a);
  ASSERT_EQ(second.status, 200);
  std::string secondToken = second.json()["token"], secondDevice = second.json()["device"]["id"];

  // At this point the account is full, but a caller without the right key learns only that the
  // proof is wrong, not which devices exist.
  TestAccount wrong = a;
  wrong.authKey = randomB64(32);
  Reply noProof = login(wrong);
  EXPECT_EQ(noProof.status, 401);
  EXPECT_FALSE(noProof.json().contains("devices"));

  Reply full = login(a);
  EXPECT_EQ(full.status, 403);
  EXPECT_EQ(errorOf(full), "device_limit");
  EXPECT_EQ(full.json()["maxDevices"], 2);
  ASSERT_EQ(full.json()["devices"].size(), 2u);
  std::set<std::string> ids;
  // Kept in a named variable because a range-for over a member of a temporary would run on a value
  // already destroyed.
  Json fullBody = full.json();
  for (const auto& d : fullBody["devices"]) {
    ids.insert(d["id"].get<std::string>());
    EXPECT_EQ(d["platform"], "desktop");
    EXPECT_TRUE(d["lastSeenAt"].is_number());
  }
  EXPECT_EQ(ids, (std::set<std::string>{a.deviceId, secondDevice}));
  EXPECT_EQ(full.json()["devices"][0]["name"], "Linux · 31.12");  // oldest first

  // An unknown id fails the login without signing anyone out; the replacement that follows still
  // finds the second device.
  Reply missing = login(a, {{"replaceDeviceId", uuid()}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(errorOf(missing), "device_not_found");
  // The old device leaves and the new one enters in a single login, so the count stays at two. The
  // replaced device's token stops working, while the first device keeps its session.
  Reply replaced = login(a, {{"replaceDeviceId", secondDevice}});
  EXPECT_EQ(replaced.status, 200);
  TestAccount old = a;
  old.token = secondToken;
  EXPECT_EQ(errorOf(get("/v1/devices", old)), "unauthorized");
  EXPECT_EQ(get("/v1/devices", a).json()["devices"].size(), 2u);
}

TEST_F(AuthHttp, DevicesListRevokeAndLogout) {
  TestAccount a = signUp(port(), uniqueEmail("devices"));
  Reply second = login(a);
  TestAccount b = a;
  b.token = second.json()["token"];
  std::string bDevice = second.json()["device"]["id"];

  Json list = get("/v1/devices", a).json()["devices"];
  ASSERT_EQ(list.size(), 2u);
  // Counted so that the test fails both when no device is marked current and when more than one
  // is.
  int current = 0;
  for (const auto& d : list) {
    if (d["current"] == true) {
      ++current;
      EXPECT_EQ(d["id"], a.deviceId);
    }
  }
  EXPECT_EQ(current, 1);

  // A random id belongs to none of the account's devices, so it gets 404 and the list is left as
  // it was.
  Request revokeMissing{"DELETE", "/v1/devices/" + uuid(), "", "", a.token, true, a.ip, {}};
  Reply missing = send(port(), revokeMissing);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(errorOf(missing), "device_not_found");
  Request revoke{"DELETE", "/v1/devices/" + bDevice, "", "", a.token, true, a.ip, {}};
  EXPECT_EQ(send(port(), revoke).status, 200);
  // Revoking a device ends its session at once: its very next request is refused.
  Reply gone = get("/v1/account", b);
  EXPECT_EQ(gone.status, 401);
  EXPECT_EQ(errorOf(gone), "unauthorized");

  EXPECT_EQ(post("/v1/auth/logout", Json::object(), a).status, 200);
  EXPECT_EQ(get("/v1/account", a).status, 401);
  Reply relog = login(a);
  TestAccount c = a;
  c.token = relog.json()["token"];
  EXPECT_EQ(get("/v1/devices", c).json()["devices"].size(), 1u);  // logout took its device along
}

TEST_F(AuthHttp, PasswordChangeIsACompareAndSetThatKeepsOtherDevicesSignedIn) {
  TestAccount a = signUp(port(), uniqueEmail("pw"));
  TestAccount other = a;
  other.token = login(a).json()["token"];
  Reply keys = get("/v1/keys", a);
  ASSERT_EQ(keys.status, 200);
  EXPECT_EQ(keys.json()["version"], 1);
  EXPECT_EQ(keys.json()["envelope"], a.envelope);

  // The recovery part of the envelope has to survive a password change unchanged, so it is lifted
  // out here and put into each new envelope that should be accepted.
  Json rk = Json::parse(a.envelope)["rk"];
  std::string newSalt = randomB64(16), newAuth = randomB64(32);
  // Varies the proof, the expected version and the envelope, while the new key, salt and
  // parameters stay fixed. The refused attempts leave version 1 in place, and so the good one can
  // still name it.
  auto change = [&](Json proof, std::int64_t expected, const std::string& envelope) {
    Json body = {{"newAuthKey", newAuth},        {"salt", newSalt},
                 {"kdf", {{"ops", 4}, {"mem", 134217728}}},
                 {"envelope", envelope},          {"expectedVersion", expected}};
    for (auto& [k, v] : proof.items()) body[k] = v;
    return post("/v1/auth/password", body, a);
  };
  std::string good = makeEnvelope(newSalt, 4, 134217728, rk.dump());
  Reply wrongPw = change({{"authKey", randomB64(32)}}, 1, good);
  EXPECT_EQ(wrongPw.status, 403);
  EXPECT_EQ(errorOf(wrongPw), "wrong_password");
  // The stored version is 1, so expecting 0 is a conflict, even with the right password and a good
  // envelope.
  Reply stale = change({{"authKey", a.authKey}}, 0, good);
  EXPECT_EQ(stale.status, 409);
  // Built without the saved recovery part. Accepting it would leave the account with a recovery
  // key that no longer opens anything.
  Reply lostRk = change({{"authKey", a.authKey}}, 1, makeEnvelope(newSalt, 4, 134217728));
  EXPECT_EQ(errorOf(lostRk), "bad_envelope");
  Reply ok = change({{"authKey", a.authKey}}, 1, good);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["version"], 2);

  EXPECT_EQ(get("/v1/account", other).status, 200);
  // The old key fails at login although sessions opened with it go on working.
  EXPECT_EQ(login(a).status, 401);
  TestAccount changed = a;
  changed.authKey = newAuth;
  Reply relog = login(changed);
  ASSERT_EQ(relog.status, 200);
  EXPECT_EQ(relog.json()["envelope"], good);
  EXPECT_EQ(relog.json()["envelopeVersion"], 2);
  Reply pre = sendJson(port(), "POST", "/v1/auth/prelogin", {{"email", a.email}}, "", a.ip);
  EXPECT_EQ(pre.body, "{\"salt\":\"" + newSalt + "\",\"kdf\":{\"ops\":4,\"mem\":134217728}}");

  // The recovery proof re-wraps too; rkAuth itself never changes.
  std::string salt3 = randomB64(16);
  // The new key is the account's first one again, which is why the plain login with a succeeds
  // afterwards. The parameters stay at 4 and 134217728; only the salt is new.
  Json body = {{"rkAuth", a.rkAuth},   {"newAuthKey", a.authKey}, {"salt", salt3},
               {"kdf", {{"ops", 4}, {"mem", 134217728}}},
               {"envelope", makeEnvelope(salt3, 4, 134217728, rk.dump())}, {"expectedVersion", 2}};
  EXPECT_EQ(post("/v1/auth/password", body, a).json()["version"], 3);
  EXPECT_EQ(login(a).status, 200);
}

TEST_F(AuthHttp, KeyEnvelopePutIsACompareAndSetOnTheStoredParameters) {
  TestAccount a = signUp(port(), uniqueEmail("keys"));
  // Same salt and default parameters as the stored envelope, because this endpoint replaces the
  // envelope and nothing else.
  std::string next = makeEnvelope(a.salt);
  Reply conflict = sendJson(port(), "PUT", "/v1/keys", {{"envelope", next}, {"expectedVersion", 0}}, a.token, a.ip);
  EXPECT_EQ(conflict.status, 409);
  // The conflict answer carries the current envelope and version, so a client can catch up without
  // a second request.
  EXPECT_EQ(conflict.json()["envelope"], a.envelope);
  EXPECT_EQ(conflict.json()["version"], 1);
  // An envelope on another salt is refused: prelogin would go on giving out the stored salt, and
  // the key derived from that would not open it.
  Reply foreign = sendJson(port(), "PUT", "/v1/keys", {{"envelope", makeEnvelope(randomB64(16))}, {"expectedVersion", 1}},
                           a.token, a.ip);
  EXPECT_EQ(errorOf(foreign), "bad_envelope");
  Reply ok = sendJson(port(), "PUT", "/v1/keys", {{"envelope", next}, {"expectedVersion", 1}}, a.token, a.ip);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json()["version"], 2);
  EXPECT_EQ(get("/v1/keys", a).json()["envelope"], next);
}

TEST_F(AuthHttp, AccountDetailsAndDeletionThatOtherDevicesLearnOf) {
  TestAccount a = signUp(port(), uniqueEmail("delete"));
  TestAccount other = a;
  other.token = login(a).json()["token"];
  Json acct = get("/v1/account", a).json();
  EXPECT_EQ(acct["email"], a.email);
  EXPECT_EQ(acct["usage"]["devices"], 2);
  EXPECT_EQ(acct["usage"]["traffic"]["used"], 0);
  // The server gives times in milliseconds, hence the factor of 1000.
  EXPECT_GT(acct["usage"]["traffic"]["resetAt"].get<std::int64_t>(), nowSec() * 1000);
  EXPECT_EQ(acct["limits"]["historyDays"], 90);
  // 10 GiB, or 10737418240 bytes. The LL matters, since the value does not fit in a 32-bit int.
  EXPECT_EQ(acct["limits"]["maxBlobBytesTotal"], 10LL << 30);

  auto remove = [&](Json body) {
    Request r{"DELETE", "/v1/account", body.dump(), "application/json", a.token, true, a.ip, {}};
    return send(port(), r);
  };
  Reply wrong = remove({{"authKey", randomB64(32)}});
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(errorOf(wrong), "wrong_password");
  ASSERT_EQ(remove({{"authKey", a.authKey}}).status, 200);

  // The other device's token is still recognised after the deletion, so these paths answer 410
  // with a clear code where a revoked token would get 401.
  for (const char* path : {"/v1/account", "/v1/devices", "/v1/keys"}) {
    Reply r = get(path, other);
    EXPECT_EQ(r.status, 410) << path;
    EXPECT_EQ(errorOf(r), "account_deleted") << path;
  }
  Reply pull = sendJson(port(), "POST", "/v1/pull", {{"cursor", nullptr}}, other.token, a.ip);
  EXPECT_EQ(errorOf(pull), "account_deleted");
  EXPECT_NE(pull.status, 404);
  // To a login, the deleted account looks like an e-mail that was never registered.
  EXPECT_EQ(login(a).status, 401);
  // The address is free again, but the new account gets a new user id and has no tie to the old
  // one.
  TestAccount again = signUp(port(), a.email);
  EXPECT_NE(again.userId, a.userId);
}

TEST_F(AuthHttp, DeletionAsksForTheSecondFactorWhenItIsOn) {
  TestAccount a = signUp(port(), uniqueEmail("delete2fa"));
  std::string secret = fromBase32(post("/v1/auth/totp/setup", Json::object(), a).json()["secret"]);
  std::int64_t t = nowSec();
  ASSERT_EQ(post("/v1/auth/totp/confirm", {{"code", totpCode(secret, t)}}, a).status, 200);
  auto remove = [&](Json body) {
    return send(port(), Request{"DELETE", "/v1/account", body.dump(), "application/json", a.token, true, a.ip, {}});
  };
  Reply need = remove({{"authKey", a.authKey}});
  // Refused with 403 where a login without its code gets 401: the session here is valid, and only
  // this action lacks a proof.
  EXPECT_EQ(need.status, 403);
  EXPECT_EQ(errorOf(need), "totp_required");
  Reply bad = remove({{"authKey", a.authKey}, {"totp", totpCode(secret, t)}});  // already used
  EXPECT_EQ(bad.status, 403);
  EXPECT_EQ(errorOf(bad), "totp_invalid");
  // The two refusals above deleted nothing and did not use up the next step's code, so the request
  // goes through with it.
  EXPECT_EQ(remove({{"authKey", a.authKey}, {"totp", totpCode(secret, t + 30)}}).status, 200);
  EXPECT_EQ(get("/v1/account", a).status, 410);
}

}  // namespace
}  // namespace iw::server::testing

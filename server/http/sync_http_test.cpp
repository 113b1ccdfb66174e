// Black-box tests of pull, push, blobs, history and traffic limits, and of
// what no request may do: change state on bad input, or reach another account.
#include <gtest/gtest.h>

#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

// Gives "" when the JSON is no object or has no error field, so a missing code shows up as a plain
// mismatch in the checks.
std::string errorOf(const Reply& r) { return r.json().is_object() ? r.json().value("error", "") : ""; }
std::string blobId(char c) { return std::string(64, c); }

// Every test gets its own directory and server process, so seqs start at 0 and limits set by one
// test do not reach another. The directory is declared first because the server is started on it,
// and it is removed only after the server is gone.
class SyncHttp : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path()};
  int port() const { return server.port(); }

  Reply post(const std::string& path, const Json& body, const TestAccount& a) {
    return sendJson(port(), "POST", path, body, a.token, a.ip);
  }
  // The cursor is always sent, null included, while a null limit is left out of the body. Both are
  // Json rather than typed values so that tests can send wrong types.
  Reply pull(const TestAccount& a, Json cursor = nullptr, Json limit = nullptr) {
    Json body = {{"cursor", cursor}};
    if (!limit.is_null()) body["limit"] = limit;
    return post("/v1/pull", body, a);
  }
  // baseRev is the rev the edit was made on, 0 for a new item. A repeated changeId marks a retry
  // of the same edit.
  static Json change(int item, std::int64_t baseRev, const std::string& changeId, const std::string& blob) {
    return {{"id", itemId(item)}, {"baseRev", baseRev}, {"changeId", changeId}, {"blob", blob}};
  }
  Reply push(const TestAccount& a, Json changes) { return post("/v1/push", {{"changes", changes}}, a); }
  // The query is appended to the path as it stands, so it must bring its own question mark. Only a
  // PUT names a content type.
  Reply blob(const TestAccount& a, const std::string& method, const std::string& id, const std::string& bytes = "",
             const std::string& query = "") {
    Request r;
    r.method = method;
    r.path = "/v1/blobs/" + id + query;
    r.body = bytes;
    if (method == "PUT") r.contentType = "application/octet-stream";
    r.token = a.token;
    r.forwardedFor = a.ip;
    return send(port(), r);
  }
  // Makes a real pull with the default limit, so the result is the account's seq only when
  // everything fits on one page.
  std::string cursorOf(const TestAccount& a) { return pull(a).json()["cursor"]; }
};

TEST_F(SyncHttp, PushAnswersInOrderAndPullPagesToTheAccountsSeq) {
  TestAccount a = signUp(port(), uniqueEmail("sync"));
  std::string c1 = uuid(), c2 = uuid();
  Reply first = push(a, {change(1, 0, c1, "sealed-1"), change(2, 0, c2, "sealed-2")});
  ASSERT_EQ(first.status, 200) << first.body;
  // Compared as exact text, which also fixes the order of the keys and the absence of extra
  // fields.
  EXPECT_EQ(first.body,
            "{\"results\":[{\"id\":\"" + itemId(1) + "\",\"status\":\"accepted\",\"rev\":1},{\"id\":\"" + itemId(2) +
                "\",\"status\":\"accepted\",\"rev\":1}]}");

  // The lost-answer retry (same changeId, fresh ciphertext) and a stale edit.
  Reply second = push(a, {change(1, 0, c1, "resealed-1"), change(2, 0, uuid(), "other-2")});
  Json results = second.json()["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["status"], "accepted");
  EXPECT_EQ(results[0]["rev"], 1);
  EXPECT_EQ(results[1]["status"], "conflict");
  // A conflict brings the stored version along, so the client can merge without another pull.
  EXPECT_EQ(results[1]["current"], (Json{{"id", itemId(2)}, {"rev", 1}, {"blob", "sealed-2"}}));

  Reply all = pull(a);
  ASSERT_EQ(all.status, 200);
  // Still 2 after four changes sent: neither the retry nor the conflict used a seq.
  EXPECT_EQ(all.json()["cursor"], "2");
  EXPECT_EQ(all.json()["hasMore"], false);
  ASSERT_EQ(all.json()["items"].size(), 2u);
  // The text of the first attempt stays; the retry's new ciphertext is not stored.
  EXPECT_EQ(all.json()["items"][0], (Json{{"id", itemId(1)}, {"rev", 1}, {"blob", "sealed-1"}}));

  Reply page = pull(a, nullptr, 1);
  EXPECT_EQ(page.json()["hasMore"], true);
  // A page's cursor is the seq of its last item, not the account's newest.
  EXPECT_EQ(page.json()["cursor"], "1");
  EXPECT_EQ(pull(a, "1", 0).json()["items"].size(), 1u);  // limit clamps up to 1
  // A limit that is too large is no error, and a pull at the end returns the same cursor, so a
  // client can poll with it.
  Reply rest = pull(a, "2", 9999);
  EXPECT_TRUE(rest.json()["items"].empty());
  EXPECT_EQ(rest.json()["cursor"], "2");

  // A cursor must be a text of digits. The number 5 is refused for its type, not for its value.
  for (Json bad : {Json("abc"), Json("-1"), Json(5), Json("1e3")}) {
    Reply r = pull(a, bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(errorOf(r), "bad_cursor") << bad;
  }
}

// A push is all or nothing for malformed input, unlike a conflict, which concerns one change. Each
// row breaks one rule, and all rows share an account, so one check at the end covers them all.
TEST_F(SyncHttp, BadPushesAreRefusedWholeAndStoreNothing) {
  TestAccount a = signUp(port(), uniqueEmail("badpush"));
  Json many = Json::array();
  // Numbers 1 to 101, so none of them meets the good item 900 added below.
  for (int i = 0; i < 101; ++i) many.push_back(change(i + 1, 0, uuid(), "x"));
  struct Row {
    const char* what;
    Json changes;
    int status;
    const char* code;
  };
  const Row rows[] = {
      {"101 changes", many, 413, "too_large"},
      {"a sealed item of 2,097,153 characters", {change(1, 0, uuid(), std::string(2'097'153, 'a'))}, 413, "too_large"},
      {"an upper-case item id",
       {{{"id", "AAAAAAAA-0000-4000-8000-000000000001"}, {"baseRev", 0}, {"changeId", uuid()}, {"blob", "x"}}}, 400,
       "bad_request"},
      {"a changeId that is no UUID", {change(1, 0, "change-1", "x")}, 400, "bad_request"},
      {"a negative baseRev", {change(1, -1, uuid(), "x")}, 400, "bad_request"},
      {"a baseRev as text", {{{"id", itemId(1)}, {"baseRev", "0"}, {"changeId", uuid()}, {"blob", "x"}}}, 400,
       "bad_request"},
      {"a fractional baseRev", {{{"id", itemId(1)}, {"baseRev", 0.5}, {"changeId", uuid()}, {"blob", "x"}}}, 400,
       "bad_request"},
      {"an empty blob", {change(1, 0, uuid(), "")}, 400, "bad_request"},
      {"a change that is no object", {Json::array({1, 2})}, 400, "bad_request"},
  };
  for (const Row& r : rows) {
    // A good change first: a refused request must not keep it either.
    Json changes = Json::array({change(900, 0, uuid(), "good")});
    // Appended one by one to keep the array flat; the row of 101 thus goes out as 102 changes.
    for (const auto& c : r.changes) changes.push_back(c);
    Reply reply = push(a, changes);
    EXPECT_EQ(reply.status, r.status) << r.what;
    EXPECT_EQ(errorOf(reply), r.code) << r.what;
  }
  EXPECT_EQ(errorOf(post("/v1/push", {{"changes", "none"}}, a)), "bad_request");
  // Had any good change been kept, the seq would no longer be 0.
  EXPECT_EQ(cursorOf(a), "0");
  EXPECT_TRUE(pull(a).json()["items"].empty());
}

// Follows the seq step by step: three PUTs take it to 3, and the deletes leave it there. A delete
// names the seq the client last saw, so it cannot remove a blob after a change the client does not
// know of.
TEST_F(SyncHttp, BlobPutsMoveTheSeqAndDeletesHappenOnlyAtTheGivenSeq) {
  TestAccount a = signUp(port(), uniqueEmail("blobs"));
  std::string bytes(5000, '\0');
  // 7 is odd, so the values run through all 256 byte values, zero included; i = 37 gives 259,
  // stored as 3. A body handled as text would not come back equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  EXPECT_EQ(blob(a, "PUT", blobId('a'), bytes).status, 204);
  EXPECT_EQ(cursorOf(a), "1");
  EXPECT_EQ(blob(a, "PUT", blobId('a'), bytes).status, 204);  // again: moves the seq again
  EXPECT_EQ(cursorOf(a), "2");
  Reply got = blob(a, "GET", blobId('a'));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, bytes);
  EXPECT_EQ(got.headers["content-type"], "application/octet-stream");
  Json usage = sendJson(port(), "GET", "/v1/account", nullptr, a.token, a.ip).json()["usage"];
  // The blob was stored twice under one id but counts once.
  EXPECT_EQ(usage["blobBytes"], 5000);
  EXPECT_EQ(usage["blobCount"], 1);

  // Moves the seq to 3, which makes the next delete's ifSeq=2 out of date.
  ASSERT_EQ(blob(a, "PUT", blobId('b'), bytes).status, 204);
  Reply stale = blob(a, "DELETE", blobId('a'), "", "?ifSeq=2");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(errorOf(stale), "seq_changed");
  EXPECT_EQ(blob(a, "DELETE", blobId('a'), "", "?ifSeq=3").status, 204);
  EXPECT_EQ(blob(a, "DELETE", blobId('b'), "", "?ifSeq=3").status, 204);  // a delete does not move it
  // The seq still matches, so the 404 is about the blob, which the line before removed.
  EXPECT_EQ(blob(a, "DELETE", blobId('b'), "", "?ifSeq=3").status, 404);
  EXPECT_EQ(blob(a, "GET", blobId('a')).status, 404);
  EXPECT_EQ(cursorOf(a), "3");

  struct Row {
    const char* what;
    std::string method, id, body, query;
    int status;
    const char* code;
  };
  // Each row has one fault, and the ids of the rows that reach the size or query checks are valid,
  // so the expected code points at one rule.
  const Row rows[] = {
      {"upper-case id", "PUT", std::string(64, 'A'), bytes, "", 400, "bad_id"},
      {"63 characters", "GET", std::string(63, 'a'), "", "", 400, "bad_id"},
      {"delete without ifSeq", "DELETE", blobId('c'), "", "", 400, "bad_request"},
      {"delete with ifSeq text", "DELETE", blobId('c'), "", "?ifSeq=x", 400, "bad_request"},
      {"a blob below the sealed minimum", "PUT", blobId('c'), std::string(40, 'x'), "", 400, "bad_request"},
      {"a blob of 10,489,898 bytes", "PUT", blobId('c'), std::string(10'489'898, 'x'), "", 413, "too_large"},
  };
  for (const Row& r : rows) {
    Reply reply = blob(a, r.method, r.id, r.body, r.query);
    EXPECT_EQ(reply.status, r.status) << r.what;
    EXPECT_EQ(errorOf(reply), r.code) << r.what;
  }
  // One byte below the size refused in the last row, so the two together fix the exact limit.
  EXPECT_EQ(blob(a, "PUT", blobId('c'), std::string(10'489'897, 'x')).status, 204);
}

// With 10,000 bytes allowed, the first 6,000 fit and a second blob would make 12,000.
TEST_F(SyncHttp, AttachmentQuotaRefusesNewBlobsWithQuotaExceeded) {
  TestAccount a = signUp(port(), uniqueEmail("quota"));
  // Set while the server is running, so it also shows that a new limit applies without a restart.
  server.admin({"users", "set-limits", a.email, "--storage", "10000"});
  EXPECT_EQ(blob(a, "PUT", blobId('1'), std::string(6000, 'x')).status, 204);
  Reply over = blob(a, "PUT", blobId('2'), std::string(6000, 'y'));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(errorOf(over), "quota_exceeded");
  // The refused upload left nothing behind.
  EXPECT_EQ(blob(a, "GET", blobId('2')).status, 404);
  EXPECT_EQ(blob(a, "PUT", blobId('1'), std::string(6000, 'x')).status, 204);  // the same blob adds nothing
  // Two PUTs succeeded, the second of them a repeat; the refused one took no seq.
  EXPECT_EQ(cursorOf(a), "2");
}

// Walks one account through both stages. 3,000 bytes are used before the limit of 2,000 is set,
// which pauses blobs; a push of 1,500 more passes 4,000, twice the limit, and then sync stops as
// well.
TEST_F(SyncHttp, TrafficLimitsPauseBlobsFirstAndEverythingButKeysAndAccountLater) {
  TestAccount a = signUp(port(), uniqueEmail("traffic"));
  // Has to come before the limit is set, both to use up the traffic and to leave a blob to ask
  // for.
  ASSERT_EQ(blob(a, "PUT", blobId('1'), std::string(3000, 'x')).status, 204);
  server.admin({"users", "set-limits", a.email, "--traffic", "2000"});

  Reply put = blob(a, "PUT", blobId('2'), std::string(100, 'x'));
  EXPECT_EQ(put.status, 403);
  EXPECT_EQ(errorOf(put), "traffic_limit");
  EXPECT_EQ(put.json()["reason"], "traffic");
  EXPECT_TRUE(put.json()["resetAt"].is_number());
  Reply get = blob(a, "GET", blobId('1'));
  // The status differs from the PUT's 403 while the code is the same, so a client has to read the
  // code to tell a paused blob from a missing one.
  EXPECT_EQ(get.status, 404);
  EXPECT_EQ(errorOf(get), "traffic_limit");
  EXPECT_EQ(get.json()["reason"], "traffic");
  // Items keep syncing under the soft limit...
  EXPECT_EQ(push(a, {change(1, 0, uuid(), std::string(1500, 's'))}).status, 200);
  // ... until twice the limit has passed.
  Reply hard = pull(a);
  EXPECT_EQ(hard.status, 429);
  EXPECT_EQ(errorOf(hard), "traffic_limit");
  EXPECT_EQ(hard.json()["reason"], "traffic_hard");
  EXPECT_GT(hard.json()["retryAfterSec"].get<std::int64_t>(), 0);
  // Both stages end at the same moment.
  EXPECT_EQ(hard.json()["resetAt"], put.json()["resetAt"]);
  // An empty push would move no items, yet it is refused as well: the check concerns the account,
  // not the content.
  EXPECT_EQ(push(a, Json::array()).status, 429);
  for (const char* path : {"/v1/keys", "/v1/account", "/v1/devices"})
    EXPECT_EQ(sendJson(port(), "GET", path, nullptr, a.token, a.ip).status, 200) << path;
  Json usage = sendJson(port(), "GET", "/v1/account", nullptr, a.token, a.ip).json()["usage"];
  // The refused requests did not reset or hide what was used.
  EXPECT_GE(usage["traffic"]["used"].get<std::int64_t>(), 4000);
}

// The burst of 3 lets three pulls through at once; the fourth finds the budget empty while it
// refills at one request a second.
TEST(SyncRate, AnAccountOverItsRequestBudgetIsToldToRetry) {
  TempDir dir;
  ServerProcess server(dir.path(), {"--sync-rate", "1", "--sync-burst", "3"});
  TestAccount a = signUp(server.port(), uniqueEmail("rate"));
  // Signing up must not draw on this budget, or the third pull would already fail.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(sendJson(server.port(), "POST", "/v1/pull", {{"cursor", nullptr}}, a.token, a.ip).status, 200);
  Reply r = sendJson(server.port(), "POST", "/v1/pull", {{"cursor", nullptr}}, a.token, a.ip);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(errorOf(r), "rate_limited");  // a code, so the client retries it as a network error
  EXPECT_EQ(r.headers["retry-after"], "1");
  // Account calls are not sync calls.
  EXPECT_EQ(sendJson(server.port(), "GET", "/v1/account", nullptr, a.token, a.ip).status, 200);
  // A second account has a budget of its own, so one busy account does not slow the others.
  TestAccount b = signUp(server.port(), uniqueEmail("rate"));
  EXPECT_EQ(sendJson(server.port(), "POST", "/v1/pull", {{"cursor", nullptr}}, b.token, b.ip).status, 200);
}

TEST_F(SyncHttp, HistoryListsReplacedVersionsNewestFirst) {
  TestAccount a = signUp(port(), uniqueEmail("history"));
  // The pushes build on revs 0, 1 and 2 and store v1, v2 and v3 as revs 1, 2 and 3.
  for (int rev = 0; rev < 3; ++rev)
    ASSERT_EQ(push(a, {change(7, rev, uuid(), "v" + std::to_string(rev + 1))}).json()["results"][0]["rev"], rev + 1);
  Request r;
  r.path = "/v1/history/" + itemId(7);
  r.token = a.token;
  r.forwardedFor = a.ip;
  Json versions = send(port(), r).json()["versions"];
  // Two entries for three pushes: the current version v3 has not been replaced and is not listed.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0]["rev"], 2);
  EXPECT_EQ(versions[0]["blob"], "v2");
  EXPECT_TRUE(versions[0]["replacedAt"].is_number());
  EXPECT_EQ(versions[1]["rev"], 1);
  // An item that was never stored has an empty history, while an id of the wrong form is an error.
  r.path = "/v1/history/" + itemId(8);
  EXPECT_EQ(send(port(), r).body, "{\"versions\":[]}");
  r.path = "/v1/history/not-an-id";
  EXPECT_EQ(send(port(), r).status, 400);
}

// Account b tries each kind of access with ids that exist in account a, then stores data under the
// same ids. The end checks that a's copies and its device are unchanged.
TEST_F(SyncHttp, NoRequestReachesAnotherAccountsData) {
  TestAccount a = signUp(port(), uniqueEmail("owner"));
  TestAccount b = signUp(port(), uniqueEmail("intruder"));
  ASSERT_EQ(push(a, {change(1, 0, uuid(), "a-private")}).status, 200);
  ASSERT_EQ(blob(a, "PUT", blobId('f'), std::string(100, 'a')).status, 204);

  EXPECT_TRUE(pull(b).json()["items"].empty());
  EXPECT_EQ(blob(b, "GET", blobId('f')).status, 404);
  // b has stored nothing, so its seq is 0 and ifSeq=0 matches. A 409 is thereby ruled out, and the
  // 404 shows that the blob does not exist for b.
  EXPECT_EQ(blob(b, "DELETE", blobId('f'), "", "?ifSeq=0").status, 404);
  Request history{"GET", "/v1/history/" + itemId(1), "", "", b.token, true, b.ip, {}};
  EXPECT_EQ(send(port(), history).json()["versions"].size(), 0u);
  Request revoke{"DELETE", "/v1/devices/" + a.deviceId, "", "", b.token, true, b.ip, {}};
  EXPECT_EQ(send(port(), revoke).status, 404);
  // The same item id in b's account is b's own.
  Reply own = push(b, {change(1, 0, uuid(), "b-own")});
  EXPECT_EQ(own.json()["results"][0]["status"], "accepted");
  EXPECT_EQ(own.json()["results"][0]["rev"], 1);
  ASSERT_EQ(blob(b, "PUT", blobId('f'), std::string(100, 'b')).status, 204);

  EXPECT_EQ(pull(a).json()["items"][0]["blob"], "a-private");
  // b stored other bytes under this id just before, so equal content here means the two are kept
  // apart.
  EXPECT_EQ(blob(a, "GET", blobId('f')).body, std::string(100, 'a'));
  EXPECT_EQ(sendJson(port(), "GET", "/v1/devices", nullptr, a.token, a.ip).json()["devices"].size(), 1u);
}

// Whatever is wrong with a request, the reply is JSON with an error code, which the loop checks
// together with the status for every row.
TEST_F(SyncHttp, MalformedRequestsGetOneJsonErrorBody) {
  TestAccount a = signUp(port(), uniqueEmail("robust"));
  auto req = [&](Request r) {
    // An empty token stands for a's valid one and "-" for none at all, so a row spells out the
    // token only when that is what it tests.
    if (r.token == "-") r.token = "";
    else if (r.token.empty()) r.token = a.token;
    r.forwardedFor = a.ip;
    return send(port(), r);
  };
  // Well-formed brackets 40 deep, so the row tests the refusal of deep nesting or of a body that
  // is no object, not of broken syntax.
  std::string deep(40, '[');
  deep += std::string(40, ']');
  struct Row {
    const char* what;
    Request request;
    int status;
    const char* code;
  };
  // The 5 MB row is well over 64 KiB, so the server judges it by its head and answers 401 without
  // reading the body.
  const Row rows[] = {
      {"no protocol header", {"POST", "/v1/pull", "{}", "application/json", "", false, "", {}}, 400,
       "unsupported_protocol"},
      {"another protocol version",
       {"POST", "/v1/pull", "{}", "application/json", "", false, "", {"X-Inkwarden-Protocol: 2"}}, 400,
       "unsupported_protocol"},
      {"unknown route", {"GET", "/v1/nothing", "", "", "", true, "", {}}, 404, "not_found"},
      {"unknown method on a route", {"PATCH", "/v1/pull", "", "", "", true, "", {}}, 405, "method_not_allowed"},
      {"no token", {"POST", "/v1/pull", "{}", "application/json", "-", true, "", {}}, 401, "unauthorized"},
      {"a made-up token", {"POST", "/v1/pull", "{}", "application/json", "bogus", true, "", {}}, 401, "unauthorized"},
      {"broken JSON", {"POST", "/v1/pull", "{\"cursor\":", "application/json", "", true, "", {}}, 400, "bad_request"},
      {"a JSON array body", {"POST", "/v1/pull", "[]", "application/json", "", true, "", {}}, 400, "bad_request"},
      {"JSON nested 40 deep", {"POST", "/v1/push", deep, "application/json", "", true, "", {}}, 400, "bad_request"},
      {"a text body", {"POST", "/v1/pull", "{}", "text/plain", "", true, "", {}}, 415, "unsupported_media_type"},
      {"a prelogin body of 5 KiB",
       {"POST", "/v1/auth/prelogin", "{\"email\":\"" + std::string(5000, 'a') + "\"}", "application/json", "-", true,
        "", {}},
       413, "too_large"},
      {"a 5 MB upload without a session",
       {"PUT", "/v1/blobs/" + blobId('d'), std::string(5'000'000, 'x'), "application/octet-stream", "-", true, "", {}},
       401, "unauthorized"},
      {"limit as text", {"POST", "/v1/pull", "{\"limit\":\"5\"}", "application/json", "", true, "", {}}, 400,
       "bad_request"},
  };
  for (const Row& r : rows) {
    Reply reply = req(r.request);
    EXPECT_EQ(reply.status, r.status) << r.what;
    EXPECT_EQ(errorOf(reply), r.code) << r.what << ": " << reply.body;
    EXPECT_EQ(reply.headers["content-type"], "application/json") << r.what;
  }
  // A plain-HTTP request that a proxy forwarded from elsewhere is refused.
  Request forwarded{"POST", "/v1/auth/prelogin", "{\"email\":\"x@y.org\"}", "application/json", "-", true, "",
                    {"X-Forwarded-Proto: http"}};
  // Sent directly rather than through req, which would replace this value with a's.
  forwarded.forwardedFor = "203.0.113.9";
  Reply plain = send(port(), forwarded);
  EXPECT_EQ(plain.status, 403);
  EXPECT_EQ(errorOf(plain), "https_required");
  // Nothing else changes between the two requests, so the forwarded scheme alone decides.
  forwarded.extraHeaders = {"X-Forwarded-Proto: https"};
  EXPECT_EQ(send(port(), forwarded).status, 200);
  // None of the requests above changed the account.
  EXPECT_EQ(cursorOf(a), "0");
}

}  // namespace
}  // namespace iw::server::testing

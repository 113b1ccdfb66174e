// Many devices at once, and a server killed in the middle of their pushes.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "testing/server_process.h"

namespace iw::server::testing {
namespace {

// Opens one more device session on an account that signUp already created; callers keep the
// reply's token. It uses EXPECT because gtest's ASSERT macros need a function returning void, so
// after a refused login the body is still handed back.
Json loginAs(int port, const TestAccount& a) {
  Json body = {{"email", a.email}, {"authKey", a.authKey}, {"device", {{"name", "Linux · 02.01"}, {"platform", "desktop"}}}};
  Reply r = sendJson(port, "POST", "/v1/auth/login", body, "", a.ip);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// Every page of a full pull from the start; checks that cursors only grow.
std::map<std::string, std::pair<std::int64_t, std::string>> pullAll(int port, const std::string& token,
                                                                    const std::string& ip, int limit,
                                                                    std::int64_t* finalCursor) {
  // Keyed by item id, with the rev and blob text as the value. EXPECT failures do not stop the
  // loop; it ends when a page reports hasMore as false.
  std::map<std::string, std::pair<std::int64_t, std::string>> items;
  // A null cursor asks for the account's data from the beginning.
  Json cursor = nullptr;
  std::int64_t last = 0;
  for (;;) {
    Reply r = sendJson(port, "POST", "/v1/pull", {{"cursor", cursor}, {"limit", limit}}, token, ip);
    EXPECT_EQ(r.status, 200) << r.body;
    Json j = r.json();
    for (const auto& it : j["items"]) {
      EXPECT_FALSE(items.count(it["id"])) << "item twice in one full pull: " << it["id"];
      items[it["id"]] = {it["rev"].get<std::int64_t>(), it["blob"].get<std::string>()};
    }
    // The cursor travels as decimal text. It is parsed here only to compare it, and the server's
    // own text is sent back for the next page.
    std::int64_t next = std::stoll(j["cursor"].get<std::string>());
    EXPECT_GE(next, last);
    last = next;
    cursor = j["cursor"];
    if (!j["hasMore"].get<bool>()) break;
  }
  *finalCursor = last;
  return items;
}

// Each of the 8 devices sends 15 pushes of three changes: two to items of its own and one to an
// item all of them edit. That makes 240 own changes that must all be accepted and 120 contested
// ones that may lose.
TEST(ServerUnderLoad, EightDevicesPushingToOneAccountGetAGaplessSeqAndLoseNothing) {
  TempDir dir;
  // Eight devices in one burst are more than one account's request budget.
  ServerProcess server(dir.path(), {"--sync-burst", "1000"});
  TestAccount a = signUp(server.port(), uniqueEmail("eight"));
  std::vector<std::string> tokens = {a.token};
  for (int i = 1; i < 8; ++i) tokens.push_back(loginAs(server.port(), a)["token"]);

  constexpr int kRounds = 15;
  // Outside every device's own range, whose highest number is 7 * 1000 + 29 = 7029.
  const std::string hot = itemId(999999);
  std::mutex m;
  std::map<std::string, std::int64_t> acceptedRev;  // own items
  std::int64_t accepted = 0, hotAccepted = 0;
  std::vector<std::thread> devices;
  for (int d = 0; d < 8; ++d)
    devices.emplace_back([&, d] {
      // The rev this device last saw for the contested item; 0 means the item is not known yet.
      // Both outcomes below refresh it, so a device that lost can win a later round.
      std::int64_t hotBase = 0;
      for (int r = 0; r < kRounds; ++r) {
        // Device 3 in round 2 uses items 3004 and 3005. Every pair is used once, so baseRev 0 is
        // right for them.
        std::string own1 = itemId(d * 1000 + r * 2), own2 = itemId(d * 1000 + r * 2 + 1);
        // The contested change sits in the middle, so a conflict there also shows that the changes
        // before and after it still go through.
        Json changes = {
            {{"id", own1}, {"baseRev", 0}, {"changeId", uuid()}, {"blob", "d" + std::to_string(d)}},
            {{"id", hot}, {"baseRev", hotBase}, {"changeId", uuid()}, {"blob", "hot-" + std::to_string(d)}},
            {{"id", own2}, {"baseRev", 0}, {"changeId", uuid()}, {"blob", "d" + std::to_string(d)}},
        };
        Reply reply = sendJson(server.port(), "POST", "/v1/push", {{"changes", changes}}, tokens[d], a.ip);
        // A failed ASSERT in this lambda ends only this device's thread; the others run on and are
        // still joined.
        ASSERT_EQ(reply.status, 200) << reply.body;
        Json results = reply.json()["results"];
        ASSERT_EQ(results.size(), 3u);
        // Guards the counters and the map shared by all devices. It is taken after the request, so
        // the pushes themselves overlap.
        std::lock_guard lock(m);
        for (std::size_t i = 0; i < 3; ++i) {
          ASSERT_EQ(results[i]["id"], changes[i]["id"]);
          if (results[i]["status"] == "accepted") {
            ++accepted;
            if (i == 1) {
              ++hotAccepted;
              hotBase = results[i]["rev"];
            } else {
              acceptedRev[results[i]["id"]] = results[i]["rev"];
            }
          } else {
            // Only the contested item, at index 1, may be refused.
            ASSERT_EQ(i, 1u);
            hotBase = results[i]["current"]["rev"];
          }
        }
      }
    });
  for (auto& t : devices) t.join();

  EXPECT_EQ(acceptedRev.size(), 8u * kRounds * 2);
  std::int64_t cursor = 0;
  // 241 items at 37 a page take at least seven pages, so the paging is tested along with the
  // content.
  auto items = pullAll(server.port(), a.token, a.ip, 37, &cursor);
  EXPECT_EQ(cursor, accepted);  // one seq per accepted change, none skipped
  // The extra one is the contested item.
  EXPECT_EQ(items.size(), acceptedRev.size() + 1);
  for (const auto& [id, rev] : acceptedRev) EXPECT_EQ(items[id].first, rev) << id;
  // Every accepted edit of the contested item is one rev: none lost, none doubled.
  EXPECT_EQ(items[hot].first, hotAccepted);
  Request history{"GET", "/v1/history/" + hot, "", "", a.token, true, a.ip, {}};
  Json versions = send(server.port(), history).json()["versions"];
  // Only replaced versions are listed, at most 50. With 60 accepted edits the list holds 50
  // entries, from rev 59 down to rev 10.
  ASSERT_EQ(static_cast<std::int64_t>(versions.size()), std::min<std::int64_t>(50, hotAccepted - 1));
  for (std::size_t i = 0; i < versions.size(); ++i) EXPECT_EQ(versions[i]["rev"], hotAccepted - 1 - static_cast<std::int64_t>(i));
}

// Four devices write without pause while the server is killed three times. Each repeats a request
// until it is answered, so afterwards the stored state can be compared exactly with what was
// acknowledged.
TEST(ServerUnderLoad, AKilledServerKeepsEveryAcknowledgedChangeAndNothingHalfWritten) {
  TempDir dir;
  ServerProcess server(dir.path(), {"--sync-burst", "100000"});
  // Atomic because the main thread replaces it after each restart while the devices read it for
  // each request.
  std::atomic<int> port{server.port()};
  TestAccount a = signUp(port, uniqueEmail("crash"));
  std::vector<std::string> tokens = {a.token};
  for (int i = 1; i < 4; ++i) tokens.push_back(loginAs(port, a)["token"]);

  // An earlier attempt may have been stored although its answer was lost, so the stored text can
  // be that of any attempt.
  struct Ack {
    std::int64_t rev;
    std::set<std::string> blobs;  // every text sent for the change
  };
  std::mutex m;
  std::map<std::string, Ack> acks;
  std::map<std::string, std::string> blobAcks;  // blob id -> bytes
  // Read only between items: a device finishes the change and blob in hand before it leaves, so no
  // request stays unanswered at the end.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, blobRetries{0};
  std::vector<std::thread> devices;
  for (int d = 0; d < 4; ++d)
    devices.emplace_back([&, d] {
      for (int n = 0; !stop; ++n) {
        std::string id = itemId(d * 100000 + n), changeId = uuid();
        std::set<std::string> sent;
        // Retried with the same changeId and a fresh text until answered, as the engine does.
        for (int attempt = 0;; ++attempt) {
          std::string text = "d" + std::to_string(d) + "-n" + std::to_string(n) + "-a" + std::to_string(attempt) +
                             std::string(2000, 'p');
          // Recorded before sending, since a send that throws may still have reached the server.
          sent.insert(text);
          try {
            Json change = {{"id", id}, {"baseRev", 0}, {"changeId", changeId}, {"blob", text}};
            Reply r = sendJson(port, "POST", "/v1/push", {{"changes", {change}}}, tokens[d], a.ip);
            if (r.status == 200) {
              std::lock_guard lock(m);
              acks[id] = {r.json()["results"][0]["rev"].get<std::int64_t>(), sent};
              break;
            }
          } catch (const std::exception&) {
          }
          ++failures;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (n % 5 == 0) {
          std::string bid(64, '0');
          // Writes 64 digits and the terminating zero, which lands on the string's own terminator.
          // Device 2 at n = 5 gets 200005 padded with zeros on the left.
          std::snprintf(bid.data(), 65, "%064d", d * 100000 + n);
          // Length and letter depend on n and the device, so a truncated or swapped blob shows up
          // in the final comparison.
          std::string bytes(20000 + n, static_cast<char>('a' + d));
          for (;;) {
            try {
              Request put{"PUT", "/v1/blobs/" + bid, bytes, "application/octet-stream", tokens[d], true, a.ip, {}};
              if (send(port, put).status == 204) {
                std::lock_guard lock(m);
                blobAcks[bid] = bytes;
                break;
              }
            } catch (const std::exception&) {
            }
            // Each PUT without a 204 may still have been stored and moved the seq; this count
            // becomes the upper margin for the cursor check.
            ++blobRetries;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
      }
    });
  for (int kill = 0; kill < 3; ++kill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // SIGKILL cannot be caught, so the process gets no chance to flush or close anything.
    server.kill(SIGKILL);
    server.start();
    port = server.port();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  // After the join no device thread is left, so the maps are read below without the lock.
  for (auto& t : devices) t.join();

  // Without a fair number of changes the loops below would pass while proving little.
  ASSERT_GT(acks.size(), 20u);
  std::int64_t cursor = 0;
  auto items = pullAll(port, a.token, a.ip, 500, &cursor);
  for (const auto& [id, ack] : acks) {
    ASSERT_TRUE(items.count(id)) << "acknowledged change lost: " << id;
    EXPECT_EQ(items[id].first, ack.rev);
    EXPECT_TRUE(ack.blobs.count(items[id].second)) << "stored text was never sent for " << id;
  }
  // Devices stop only after an acknowledgement, so a stored item missing from acks was never
  // pushed in this form.
  for (const auto& [id, item] : items) EXPECT_TRUE(acks.count(id)) << "a change nobody saw acknowledged: " << id;
  for (const auto& [bid, bytes] : blobAcks) {
    Request get{"GET", "/v1/blobs/" + bid, "", "", a.token, true, a.ip, {}};
    Reply r = send(port, get);
    EXPECT_EQ(r.status, 200) << bid;
    // Compared inside EXPECT_TRUE, so a failure does not print two bodies of 20,000 bytes.
    EXPECT_TRUE(r.body == bytes) << "blob differs after restarts: " << bid;
  }
  // Item retries repeat without a new seq; a blob stored again (its first
  // answer lost) moves the seq once more.
  auto floor = static_cast<std::int64_t>(acks.size() + blobAcks.size());
  EXPECT_GE(cursor, floor);
  // With 100 changes, 20 blobs and 3 blob retries the cursor must lie between 120 and 123.
  EXPECT_LE(cursor, floor + blobRetries);
  // Starts as a failure, so the check cannot pass unless the admin call sets it to 0.
  int rc = -1;
  std::string report = server.admin({"verify"}, &rc);
  EXPECT_EQ(rc, 0) << report;
}

}  // namespace
}  // namespace iw::server::testing

// Load on inkwarden-server over loopback: simulated devices (several per
// account) pull from their cursor, edit a few items (some in a hot set that
// every device of the account fights over), push, and now and then upload an
// attachment, each request on a new connection like the app's host. Prints
// requests per second, latency percentiles per request kind, the time a new
// device takes to pull a whole account, and the server's memory.
//
//   iw_server_load --backend sqlite|postgresql [--nodes 1] [--seconds 10]
//                  [--accounts 4] [--devices 6] [--items 1000] [--seed 1]
//
// With PostgreSQL, --nodes N runs N server processes on the one database and
// spreads the devices over them, as a load balancer would.
//
// Bounded: a deadline, at most 5,000 requests per device, and an alarm that
// ends the run (and with it the server and the database) if anything hangs.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "service/crypto.h"
#include "storage/testing/test_postgres.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMaxRequestsPerDevice = 5000;
// Items 0 to 49 of each account form the hot set and the rest start at 50. runDevice takes a
// remainder by the item count less this number, so parse has to keep the item count above it.
constexpr int kHotItems = 50;

struct Options {
  std::string backend = "sqlite";
  int nodes = 1, seconds = 10, accounts = 4, devices = 6, items = 1000;
  unsigned seed = 1;
};

// libcurl may call this many times for one response, so it appends. Returning anything but the
// full byte count would make libcurl abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The status stays 0 when the transfer itself fails, so a refused connection or a timeout also
// fails the callers' comparison with 200 or 204.
struct Reply {
  long status = 0;
  std::string body;
};

// One request on a fresh connection.
Reply request(int port, const std::string& method, const std::string& path, const std::string& body,
              const std::string& contentType, const std::string& token) {
  CURL* curl = curl_easy_init();
  Reply reply;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = curl_slist_append(nullptr, "X-Inkwarden-Protocol: 1");
  // An empty Expect header stops libcurl from asking for "100 Continue" before larger bodies,
  // which could add a wait to the measured uploads.
  headers = curl_slist_append(headers, "Expect:");
  if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  if (!contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // libcurl keeps only the pointer, so the body must live until the transfer ends. The size is
  // given explicitly because attachment bytes may contain zeros, where a string length would stop.
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Many device threads run requests at once, and signals belong to the whole process, so libcurl
  // must not use them for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

Reply postJson(int port, const std::string& path, const Json& body, const std::string& token) {
  return request(port, "POST", path, body.dump(), "application/json", token);
}

// Equal arguments give equal ids, so the seeding and the devices name the same items without
// sharing a list. Account 2, item 51 becomes 00000002-0000-4000-8000-000000000033. Only the low 32
// bits of the first and the low 48 bits of the second argument are used, which keeps the text at
// 36 characters whatever the random change ids bring.
std::string uuidFor(std::uint64_t a, std::uint64_t b) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-0000-4000-8000-%012llx", static_cast<unsigned long long>(a & 0xffffffff),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

std::string randomBytes(std::mt19937_64& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The server under test, ended with the bench (also when the bench dies).
struct Server {
  pid_t pid = -1;
  int port = 0;
  // Starts the process and returns only once it has printed its listening line, so the port is
  // known and requests can follow at once. Port 0 lets the system choose a free one, which allows
  // several nodes side by side.
  Server(const fs::path& data, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {IW_SERVER_BINARY, "--data", data.string(), "--port", "0",
                                     "--sync-rate", "1000000", "--sync-burst", "1000000", "--upkeep-every", "86400"};
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers borrow the strings in args, so args must not change from here until the exec.
    // The closing null is how execv finds the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);  // the access log
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so if the child exits without a line, read reports end
    // of file. A failed start then ends in the exception below rather than in an endless wait.
    std::string line;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(out[0]);
    if (line.rfind("listening on", 0) != 0) throw std::runtime_error("the server did not start: " + line);
    // The port is whatever follows the last colon, so a line ending in ":43817" gives 43817.
    port = std::stoi(line.substr(line.rfind(':') + 1));
  }
  // Waits for the process to end after asking it to, so main can delete the data directory once
  // the servers are destroyed.
  ~Server() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  // VmRSS and VmHWM in KiB.
  std::pair<long, long> memory() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long rss = 0, peak = 0;
    // A line such as "VmRSS:   20480 kB" loses its six-character label, then stol skips the blanks
    // and stops at the unit. If the file cannot be read, both figures stay 0.
    while (std::getline(in, line)) {
      if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
      if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    return {rss, peak};
  }
};

// Proportional set size in KiB (shared pages split among their sharers).
long pssOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

// The database server's memory: the postmaster and its children.
long postgresPss(pid_t postmaster) {
  if (postmaster <= 0) return 0;
  // Proportional sizes can be added up. Resident sizes would count the memory that the database
  // processes share once for each of them.
  long total = pssOf(postmaster);
  for (auto& e : fs::directory_iterator("/proc")) {
    // Only the entries of /proc with all-digit names are processes. One that ends during the scan
    // has no readable status and adds nothing.
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("PPid:", 0) == 0) {
        if (std::stol(line.substr(5)) == postmaster) total += pssOf(std::stoi(name));
        break;
      }
  }
  return total;
}

// One instance is shared by all device threads: the lock guards the map of samples, and the
// counters are atomic. main reads the map without the lock, which holds only because it has joined
// the threads first.
struct Stats {
  std::mutex m;
  std::map<std::string, std::vector<double>> ms;  // per request kind
  std::atomic<long> errors{0}, conflicts{0}, accepted{0};
  void add(const std::string& kind, double v) {
    std::lock_guard lock(m);
    ms[kind].push_back(v);
  }
};

// The position of a token is the device number: the first comes from the sign-up, the others from
// sign-ins with the same key.
struct AccountSetup {
  std::string email, authKey;
  std::vector<std::string> tokens;  // one per device
};

// Picks the nearest sample without interpolating: for 100 samples and p 0.95, 0.95 * 99 + 0.5 is
// 94.55, so index 94. It reorders the caller's vector, which does no harm to the next call, since
// nth_element needs no particular starting order.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

// Signs up once, then signs in for each further device. Any refusal throws, because main indexes
// the tokens by device number and needs the full set.
AccountSetup makeAccount(int port, int index, std::mt19937_64& rng, int devices) {
  AccountSetup a;
  a.email = "load" + std::to_string(index) + "@example.org";
  a.authKey = iw::server::base64(randomBytes(rng, 32));
  std::string salt = iw::server::base64(randomBytes(rng, 16));
  auto b64 = [&](std::size_t n) { return iw::server::base64(randomBytes(rng, n)); };
  // The envelope is sent as JSON text inside a string field, not as a nested object. Its salt and
  // kdf figures repeat those of the sign-up request, so change them together.
  std::string envelope = "{\"v\":2,\"kdf\":{\"alg\":\"argon2id13\",\"ops\":3,\"mem\":67108864,\"salt\":\"" + salt +
                         "\"},\"pw\":{\"nonce\":\"" + b64(24) + "\",\"ct\":\"" + b64(48) + "\"},\"rk\":{\"nonce\":\"" +
                         b64(24) + "\",\"ct\":\"" + b64(48) + "\"}}";
  Json device = {{"name", "Linux"}, {"platform", "desktop"}};
  Reply r = postJson(port, "/v1/auth/signup",
                     {{"email", a.email}, {"authKey", a.authKey}, {"rkAuth", b64(32)}, {"salt", salt},
                      {"kdf", {{"ops", 3}, {"mem", 67108864}}}, {"envelope", envelope}, {"device", device}},
                     "");
  if (r.status != 200) throw std::runtime_error("sign-up failed: " + std::to_string(r.status) + " " + r.body);
  a.tokens.push_back(Json::parse(r.body).at("token"));
  // Starts at 1 because the sign-up has already supplied the token of device 0.
  for (int d = 1; d < devices; ++d) {
    Reply l = postJson(port, "/v1/auth/login", {{"email", a.email}, {"authKey", a.authKey}, {"device", device}}, "");
    if (l.status != 200) throw std::runtime_error("sign-in failed: " + std::to_string(l.status) + " " + l.body);
    a.tokens.push_back(Json::parse(l.body).at("token"));
  }
  return a;
}

// What one simulated device knows: the cursor and the rev of every item seen.
struct DeviceState {
  std::string token;
  std::string cursor;  // empty: from the start
  std::map<std::string, std::int64_t> revs;
};

// Pulls until the account has nothing more; answers the requests made.
int pullAll(int port, DeviceState& d, Stats* stats) {
  // Counts failed requests too. After a failure the cursor keeps its last good value, so the next
  // call resumes there.
  int n = 0;
  for (;;) {
    Json body = {{"limit", 500}};
    if (!d.cursor.empty()) body["cursor"] = d.cursor;
    auto t0 = Clock::now();
    Reply r = postJson(port, "/v1/pull", body, d.token);
    ++n;
    // The full pull in main passes no stats, which keeps its large pages out of the percentiles of
    // the ordinary pulls.
    if (stats) stats->add("pull", std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (r.status != 200) {
      if (stats) stats->errors++;
      return n;
    }
    Json j = Json::parse(r.body);
    for (auto& it : j["items"]) d.revs[it["id"]] = it["rev"];
    d.cursor = j["cursor"];
    if (!j["hasMore"].get<bool>()) return n;
  }
}

// Repeats one round of pull, push and occasional upload. The state comes by value, so each thread
// owns its cursor and revs, while stats and requests are shared with the others.
void runDevice(int port, int account, int device, DeviceState d, const Options& o, Clock::time_point deadline,
               Stats& stats, std::atomic<long>& requests) {
  // Gives each device its own repeatable stream: seed 1, account 2, device 3 starts from 1000003 +
  // 197 = 1000200. Within a run the starting values differ as long as an account has at most 97
  // devices.
  std::mt19937_64 rng(o.seed * 1000003ULL + static_cast<unsigned>(account * 97 + device));
  std::string sealed = iw::server::base64(randomBytes(rng, 768));  // a sealed note of about 1 KiB
  int made = 0;
  // Deadline and request limit are tested only between rounds, so a round once begun is finished,
  // even past the deadline.
  for (int loop = 0; Clock::now() < deadline && made < kMaxRequestsPerDevice; ++loop) {
    made += pullAll(port, d, &stats);
    Json changes = Json::array();
    // With 1,000 items, the first three draws fall in 50 to 999 and the last two in 0 to 49. Draws
    // can repeat, so one push may hold two changes to the same item with the same baseRev.
    for (int k = 0; k < 5; ++k) {
      // Three of the device's own share of the items, two from the hot set.
      int n = k < 3 ? kHotItems + static_cast<int>(rng() % static_cast<unsigned>(o.items - kHotItems))
                    : static_cast<int>(rng() % kHotItems);
      std::string id = uuidFor(static_cast<std::uint64_t>(account), static_cast<std::uint64_t>(n));
      // An item this device has not seen goes out with baseRev 0, as new items do in the seeding.
      auto it = d.revs.find(id);
      changes.push_back({{"id", id},
                         {"baseRev", it == d.revs.end() ? 0 : it->second},
                         {"changeId", uuidFor(rng(), rng())},
                         {"blob", sealed}});
    }
    auto t0 = Clock::now();
    Reply r = postJson(port, "/v1/push", {{"changes", changes}}, d.token);
    ++made;
    stats.add("push", std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (r.status != 200) {
      stats.errors++;
    } else {
      Json answer = Json::parse(r.body);
      // A conflict is an expected outcome and not an error. The device takes over the rev of the
      // current version, so its next edit of that item builds on it; the losing change is not sent
      // again.
      for (auto& res : answer["results"]) {
        if (res["status"] == "accepted") {
          stats.accepted++;
          d.revs[res["id"]] = res["rev"];
        } else {
          stats.conflicts++;
          if (res.contains("current")) d.revs[res["id"]] = res["current"]["rev"];
        }
      }
    }
    // Uploads happen in rounds 9, 19, 29 and so on, with 4,096 to 65,535 random bytes under a
    // random id of 64 hex digits.
    if (loop % 10 == 9) {
      std::string bytes = randomBytes(rng, 4096 + rng() % (60 * 1024));
      char hexId[65];
      for (int i = 0; i < 64; ++i) hexId[i] = "0123456789abcdef"[rng() % 16];
      hexId[64] = 0;
      auto t1 = Clock::now();
      Reply b = request(port, "PUT", std::string("/v1/blobs/") + hexId, bytes, "application/octet-stream", d.token);
      ++made;
      stats.add("blob put", std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
      if (b.status != 204) stats.errors++;
    }
  }
  // Added once at the end, so the threads do not contend for the counter during the run. main
  // reads it after the join.
  requests += made;
}

// Reads options in name and value pairs. Nodes are raised to at least 1 and items to at least 60,
// so "--items 20" runs with 60 and the range outside the hot set is never empty.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--backend") o.backend = v;
    else if (k == "--nodes") o.nodes = std::max(1, std::stoi(v));
    else if (k == "--seconds") o.seconds = std::stoi(v);
    else if (k == "--accounts") o.accounts = std::stoi(v);
    else if (k == "--devices") o.devices = std::stoi(v);
    else if (k == "--items") o.items = std::max(kHotItems + 10, std::stoi(v));
    else if (k == "--seed") o.seed = static_cast<unsigned>(std::stoul(v));
    else throw std::runtime_error("unknown option " + k);
  }
  // Checked after the loop, so --nodes may come before --backend.
  if (o.backend != "sqlite" && o.backend != "postgresql") throw std::runtime_error("--backend sqlite|postgresql");
  if (o.nodes > 1 && o.backend != "postgresql") throw std::runtime_error("--nodes needs --backend postgresql");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parse(argc, argv);
    ::alarm(static_cast<unsigned>(o.seconds + 120));  // setup and the run, or the run is stuck
    // Done while there is a single thread: otherwise the first curl_easy_init would do this setup
    // itself, possibly in several device threads at once.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    iw::server::initCrypto();
    char tmpl[] = "/tmp/iw-load-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    fs::path data = tmpl;
    std::vector<std::string> extra;
    if (o.backend == "postgresql") {
      // Durable like a production database, so both backends pay for their commits.
      auto& pg = iw::server::testing::TestPostgres::shared(true);
      extra = {"--db", pg.url(pg.newDatabase())};
    }
    std::vector<std::unique_ptr<Server>> servers;
    // Node 0 starts alone and is listening before the loop runs, since the other nodes copy the
    // secret.key from its directory. Each copy is in place before its node starts.
    servers.push_back(std::make_unique<Server>(data / "node0", extra));
    for (int n = 1; n < o.nodes; ++n) {
      // Nodes share the secret key, as they must behind one address.
      fs::create_directories(data / ("node" + std::to_string(n)));
      fs::copy_file(data / "node0" / "secret.key", data / ("node" + std::to_string(n)) / "secret.key");
      servers.push_back(std::make_unique<Server>(data / ("node" + std::to_string(n)), extra));
    }
    const int port = servers[0]->port;

    std::mt19937_64 rng(o.seed);
    std::vector<AccountSetup> accounts;
    for (int a = 0; a < o.accounts; ++a) accounts.push_back(makeAccount(port, a, rng, o.devices));

    // Every account starts with its items, pushed by its first device.
    std::string sealed = iw::server::base64(randomBytes(rng, 768));
    auto seed0 = Clock::now();
    for (int a = 0; a < o.accounts; ++a)
      for (int from = 0; from < o.items; from += 100) {
        // Pushes of up to 100 items: 250 items would go out as 100, 100 and 50.
        Json changes = Json::array();
        for (int n = from; n < std::min(o.items, from + 100); ++n)
          changes.push_back({{"id", uuidFor(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(n))},
                             {"baseRev", 0},
                             {"changeId", uuidFor(rng(), rng())},
                             {"blob", sealed}});
        Reply r = postJson(port, "/v1/push", {{"changes", changes}}, accounts[a].tokens[0]);
        if (r.status != 200) throw std::runtime_error("seeding failed: " + r.body);
      }
    double seedSeconds = std::chrono::duration<double>(Clock::now() - seed0).count();

    // A device new to the account: its whole first pull.
    DeviceState fresh{accounts[0].tokens[0], "", {}};
    auto full0 = Clock::now();
    // The token has been used for seeding, but the empty cursor makes the pull begin at the start
    // of the account.
    int fullRequests = pullAll(port, fresh, nullptr);
    double fullMs = std::chrono::duration<double, std::milli>(Clock::now() - full0).count();

    // The threads hold references to these two, so they must outlive the join below.
    Stats stats;
    std::atomic<long> requests{0};
    std::vector<std::thread> threads;
    auto start = Clock::now();
    auto deadline = start + std::chrono::seconds(o.seconds);
    for (int a = 0; a < o.accounts; ++a)
      for (int d = 0; d < o.devices; ++d) {
        DeviceState state{accounts[a].tokens[d], "", {}};
        // Numbers the devices across all accounts and deals them out in turn. With 6 devices and 2
        // nodes, device 1 of account 1 is number 7 and goes to node 1, so the devices of one
        // account meet on different nodes.
        int nodePort = servers[static_cast<std::size_t>(a * o.devices + d) % servers.size()]->port;
        threads.emplace_back(runDevice, nodePort, a, d, state, std::cref(o), deadline, std::ref(stats),
                             std::ref(requests));
      }
    for (auto& t : threads) t.join();
    // Taken after the join, so the rates are divided by the real duration, including rounds that
    // ran past the deadline.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long rss = 0, peak = 0;
    for (auto& s : servers) {
      auto [r, p] = s->memory();
      rss += r;
      peak = std::max(peak, p);
    }

    std::printf("server load (%s, %d node%s): %d accounts x %d devices, %d items each, %.1f s, seed %u\n",
                o.backend.c_str(), o.nodes, o.nodes > 1 ? "s" : "", o.accounts, o.devices, o.items, seconds, o.seed);
    std::printf("  requests/s        %8.0f  (%ld requests, %ld errors)\n", static_cast<double>(requests) / seconds,
                requests.load(), stats.errors.load());
    std::printf("  changes accepted  %8.0f/s (%ld conflicts)\n", static_cast<double>(stats.accepted) / seconds,
                stats.conflicts.load());
    for (auto& [kind, v] : stats.ms)
      std::printf("  %-9s p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  (%zu)\n", kind.c_str(), percentile(v, 0.5),
                  percentile(v, 0.95), percentile(v, 0.99), v.size());
    std::printf("  seeding           %8.0f items/s (pushes of 100)\n",
                static_cast<double>(o.items) * o.accounts / seedSeconds);
    std::printf("  full pull of %d items by a new device: %.0f ms in %d requests\n", o.items, fullMs, fullRequests);
    std::printf("  server memory     rss %.1f MiB%s, peak %.1f MiB per node\n", static_cast<double>(rss) / 1024,
                o.nodes > 1 ? " in all" : "", static_cast<double>(peak) / 1024);
    if (o.backend == "postgresql")
      std::printf("  database memory   pss %.1f MiB (postmaster and backends, at the end)\n",
                  static_cast<double>(postgresPss(iw::server::testing::TestPostgres::shared().postmasterPid())) / 1024);
    // The servers must have ended before their data directories are removed.
    servers.clear();
    fs::remove_all(data);
    // A failed request makes the run fail; conflicts do not.
    return stats.errors > 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "iw_server_load: %s\n", e.what());
    return 1;
  }
}

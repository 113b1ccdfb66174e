/*
 * Routes each request of the sync API through one chain of checks and turns every outcome into a
 * response. The run method matches the path, checks protocol, transport and session, parses the
 * body, applies rate and traffic limits, and then calls the handler from the route table.
 * checkHead takes the same path but stops before the body, so a request can be refused on its
 * headers alone. Handlers report errors by throwing, and run alone maps these to a status. Request
 * threads share the token buckets, the hash gate and the blob mutexes, each with its own locking.
 */
#include <chrono>
#include <cmath>
#include <ctime>

#include "service/api_internal.h"
#include "service/validation.h"

namespace iw::server {
namespace {

constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
constexpr std::size_t kMaxBlobBytes = 10'489'897;
// A session's last use is written at most once in five minutes, which spares storage a write on
// each request.
constexpr std::int64_t kSessionTouchMs = 5 * 60 * 1000;
constexpr int kMaxJsonDepth = 16;

// Covers IPv6 loopback, the whole 127 range of IPv4, and the IPv4-mapped form in which a
// dual-stack socket reports such peers.
bool isLoopback(const std::string& ip) {
  return ip == "::1" || ip.rfind("127.", 0) == 0 || ip.rfind("::ffff:127.", 0) == 0;
}

// Decodes one path segment: "a%2Fb" becomes "a/b". A cut-off or non-hex escape sets ok to false,
// and the partial result must then not be used. A plus sign stays a plus sign, as this is a path
// and not a form.
std::string percentDecode(const std::string& s, bool& ok) {
  std::string out;
  ok = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) {
      ok = false;
      return out;
    }
    auto hexv = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int h = hexv(s[i + 1]), l = hexv(s[i + 2]);
    if (h < 0 || l < 0) {
      ok = false;
      return out;
    }
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return out;
}

// Keeps empty pieces, so "/v1/keys" gives "", "v1" and "keys", while "/v1/keys/" has a fourth,
// empty one and matches no route. The <= in the loop is what yields that last piece after a
// trailing slash.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

Json parseBody(const std::string& text) {
  // Stops the parse as soon as the nesting passes the limit, before a deep document is built.
  // ApiFailure is not a Json::exception, so it passes the catch below and keeps its own message.
  auto depthGuard = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxJsonDepth) throw ApiFailure{400, "bad_request", "JSON nested too deeply"};
    return true;
  };
  try {
    return Json::parse(text, depthGuard);
  } catch (const Json::exception&) {
    badRequest("body is not valid JSON");
  }
}

}  // namespace

// Takes a hashing slot, waits for one, or returns false at once when the queue is full. With 8
// slots and a queue of 8, the 17th caller at the same time is turned away. Each true result must
// be paired with one leave(); after false there is nothing to give back.
bool HashGate::enter() {
  std::unique_lock lock(m_);
  if (slots_ > 0) {
    --slots_;
    return true;
  }
  if (waiting_ >= queue_) return false;
  ++waiting_;
  // The predicate is needed because of spurious wakeups, and because a newcomer may take the freed
  // slot before the woken thread gets the mutex.
  cv_.wait(lock, [&] { return slots_ > 0; });
  --waiting_;
  --slots_;
  return true;
}

void HashGate::leave() {
  {
    std::lock_guard lock(m_);
    ++slots_;
  }
  // One slot was freed, so one waiter is enough to wake. Notifying after the unlock keeps it from
  // waking straight into a held mutex.
  cv_.notify_one();
}

// Numbers the UTC months in one running count: March 2024 is 2024 * 12 + 2 = 24290. Adding 1 gives
// the next month even across a year's end.
std::int64_t monthKey(std::int64_t nowMs) {
  std::time_t t = static_cast<std::time_t>(nowMs / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return (tm.tm_year + 1900) * 12LL + tm.tm_mon;
}

std::int64_t nextMonthStart(std::int64_t nowMs) {
  std::int64_t next = monthKey(nowMs) + 1;
  std::tm tm{};
  // December 2024 is 24299, so next is 24300, which splits into year 2025 and month 0, January.
  // timegm reads the fields as UTC, to match gmtime_r in monthKey; mktime would shift the result
  // by the local zone.
  tm.tm_year = static_cast<int>(next / 12) - 1900;
  tm.tm_mon = static_cast<int>(next % 12);
  tm.tm_mday = 1;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

ApiResponse jsonResponse(int status, const Json& body) {
  ApiResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = body.dump();
  return r;
}

ApiResponse emptyResponse(int status) {
  ApiResponse r;
  r.status = status;
  return r;
}

// Returns a reference into body, which must stay alive and unchanged while the result is in use.
const std::string& stringField(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) badRequest(std::string(name) + " must be a string");
  return it->get_ref<const std::string&>();
}

// A missing field and an explicit null mean the same, but a value of another type is still refused
// rather than ignored.
std::optional<std::string> optionalString(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) badRequest(std::string(name) + " must be a string");
  return it->get<std::string>();
}

std::int64_t integerField(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number_integer()) badRequest(std::string(name) + " must be an integer");
  // The parser keeps non-negative integers as unsigned 64-bit, so a value above INT64_MAX would
  // turn negative in the conversion. Negative integers pass; a number such as 1.0 was already
  // refused as not an integer.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    badRequest(std::string(name) + " is out of range");
  return it->get<std::int64_t>();
}

// The length is checked after decoding, so n counts raw bytes and not base64 characters.
std::string bytesField(const Json& body, const char* name, std::size_t n) {
  auto bytes = unbase64(stringField(body, name));
  if (!bytes || bytes->size() != n)
    badRequest(std::string(name) + " must be base64 of " + std::to_string(n) + " bytes");
  return *bytes;
}

Kdf kdfField(const Json& body) {
  auto it = body.find("kdf");
  if (it == body.end() || !it->is_object()) badRequest("kdf must be an object");
  return {integerField(*it, "ops"), integerField(*it, "mem")};
}

Device deviceField(const Json& body) {
  auto it = body.find("device");
  if (it == body.end() || !it->is_object()) badRequest("device must be an object");
  Device d;
  d.name = stringField(*it, "name");
  d.platform = stringField(*it, "platform");
  if (d.name.empty() || d.name.size() > 100) badRequest("device name must have 1 to 100 characters");
  if (d.platform.empty() || d.platform.size() > 32) badRequest("device platform must have 1 to 32 characters");
  return d;
}

// The table is built once and never changes, so pointers to its entries stay valid and threads may
// read it without a lock. Each row also states the session need, body kind, body limit and
// metering, which run and bodyLimit apply, so a new endpoint gets its checks from its row.
const std::vector<Api::Route>& Api::routes() {
  using A = Api;
  static const std::vector<Route> table = {
      {"GET", "/healthz", &A::health, Auth::none, BodyKind::none, 0, Metered::no},
      {"POST", "/v1/auth/prelogin", &A::prelogin, Auth::none, BodyKind::json, 4 * kKiB, Metered::no},
      {"POST", "/v1/auth/signup", &A::signup, Auth::none, BodyKind::json, 16 * kKiB, Metered::no},
      {"POST", "/v1/auth/login", &A::login, Auth::none, BodyKind::json, 4 * kKiB, Metered::no},
      {"POST", "/v1/auth/logout", &A::logout, Auth::session, BodyKind::json, 1 * kKiB, Metered::no},
      {"POST", "/v1/auth/password", &A::changePassword, Auth::session, BodyKind::json, 16 * kKiB, Metered::no},
      {"POST", "/v1/auth/totp/setup", &A::totpSetup, Auth::session, BodyKind::json, 1 * kKiB, Metered::no},
      {"POST", "/v1/auth/totp/confirm", &A::totpConfirm, Auth::session, BodyKind::json, 1 * kKiB, Metered::no},
      {"POST", "/v1/auth/totp/disable", &A::totpDisable, Auth::session, BodyKind::json, 1 * kKiB, Metered::no},
      {"GET", "/v1/keys", &A::getKeys, Auth::session, BodyKind::none, 0, Metered::no},
      {"PUT", "/v1/keys", &A::putKeys, Auth::session, BodyKind::json, 16 * kKiB, Metered::no},
      {"GET", "/v1/devices", &A::listDevices, Auth::session, BodyKind::none, 0, Metered::no},
      {"DELETE", "/v1/devices/{id}", &A::revokeDevice, Auth::session, BodyKind::none, 0, Metered::no},
      {"GET", "/v1/account", &A::getAccount, Auth::session, BodyKind::none, 0, Metered::no},
      {"DELETE", "/v1/account", &A::deleteAccount, Auth::session, BodyKind::json, 1 * kKiB, Metered::no},
      {"GET", "/v1/history/{id}", &A::history, Auth::session, BodyKind::none, 0, Metered::no},
      {"POST", "/v1/pull", &A::pull, Auth::session, BodyKind::json, 1 * kKiB, Metered::items},
      {"POST", "/v1/push", &A::push, Auth::session, BodyKind::json, 8 * kMiB, Metered::items},
      {"PUT", "/v1/blobs/{id}", &A::putBlob, Auth::session, BodyKind::bytes, kMaxBlobBytes, Metered::blobs},
      {"GET", "/v1/blobs/{id}", &A::getBlob, Auth::session, BodyKind::none, 0, Metered::blobs},
      {"DELETE", "/v1/blobs/{id}", &A::deleteBlob, Auth::session, BodyKind::none, 0, Metered::blobs},
  };
  return table;
}

// The gate takes its sizes from config_, not from the parameter, which has been moved from by
// then. This relies on config_ being declared before hashGate_, since members are initialized in
// declaration order.
Api::Api(Storage& storage, BlobStore& blobs, ServerSecrets secrets, ApiConfig config, Clock clock)
    : storage_(storage),
      blobs_(blobs),
      secrets_(secrets),
      config_(std::move(config)),
      clock_(std::move(clock)),
      hashGate_(config_.hashConcurrency, config_.hashQueue) {
  // Made from 32 random bytes that are not kept, so no known key fits it, and with the same cost
  // setting from the configuration.
  dummyVerifier_ = makeVerifier(secrets_, randomBytes(32), config_.verifierCost);
}

Api::~Api() = default;

const Api::Route* Api::match(const std::string& method, const std::string& path, std::string& param,
                             bool& pathKnown) const {
  // Separates two failures: a path that fits some pattern under another method ends as 405, and
  // one that fits none as 404. POST on /v1/keys fits the GET and PUT rows, so it returns null with
  // pathKnown set.
  pathKnown = false;
  auto parts = segments(path);
  for (const Route& r : routes()) {
    auto pat = segments(r.pattern);
    if (pat.size() != parts.size()) continue;
    std::string captured;
    bool same = true;
    for (std::size_t i = 0; i < pat.size() && same; ++i) {
      if (pat[i] == "{id}") {
        // An empty id does not match, so a path ending in "/v1/devices/" is unknown rather than a
        // request for a device without a name.
        same = !parts[i].empty();
        captured = parts[i];
      } else {
        same = pat[i] == parts[i];
      }
    }
    if (!same) continue;
    pathKnown = true;
    if (method == r.method) {
      param = captured;
      return &r;
    }
  }
  return nullptr;
}

std::size_t Api::bodyLimit(const std::string& method, const std::string& path) const {
  std::string param;
  bool known = false;
  const Route* r = match(method, path, param, known);
  // An unknown route allows no body at all.
  return r ? r->bodyLimit : 0;
}

// Each override replaces its default on its own. The hard traffic limit is derived from the
// effective soft one, so raising an account's traffic override raises both.
Api::Effective Api::limitsOf(const Account& a) const {
  const LimitDefaults& d = config_.limits;
  std::int64_t soft = a.limits.maxTrafficBytesPerMonth.value_or(d.maxTrafficBytesPerMonth);
  return {soft, soft * d.hardTrafficFactor, a.limits.maxBlobBytesTotal.value_or(d.maxBlobBytesTotal),
          a.limits.maxDevices.value_or(d.maxDevices), a.limits.historyDays.value_or(d.historyDays)};
}

std::string Api::clientAddress(const ApiRequest& r) const {
  bool trusted = false;
  // The forwarding header counts only when the direct peer is a configured proxy, since other
  // clients could write what they like in it.
  for (const auto& p : config_.trustedProxies) trusted = trusted || p == r.peer;
  auto xff = r.headers.find("x-forwarded-for");
  if (!trusted || xff == r.headers.end()) return r.peer;
  // The proxy appends the address it saw; earlier entries are the client's claims.
  std::string v = xff->second;
  // For "a, b" the result is "b", with the spaces trimmed. An empty last entry falls back to the
  // peer's own address.
  auto comma = v.rfind(',');
  std::string last = comma == std::string::npos ? v : v.substr(comma + 1);
  while (!last.empty() && last.front() == ' ') last.erase(0, 1);
  while (!last.empty() && last.back() == ' ') last.pop_back();
  return last.empty() ? r.peer : last;
}

bool Api::allowSync(AccountId id, std::int64_t now) {
  std::lock_guard lock(bucketsMutex_);
  // An account's first request creates a full bucket, so it may use its whole burst at once.
  auto [it, fresh] = buckets_.try_emplace(id, Bucket{config_.syncBurst, now});
  Bucket& b = it->second;
  if (!fresh) {
    // Refills by the time passed, up to the burst size. At 20 a second, 50 ms bring 50 / 1000.0 *
    // 20 = 1 token; the fraction matters, as whole-number division would lose short gaps.
    b.tokens = std::min(config_.syncBurst, b.tokens + (now - b.at) / 1000.0 * config_.syncRatePerSecond);
    b.at = now;
  }
  if (buckets_.size() > 100000) buckets_.clear();  // bounded memory; a reset only forgives
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

ApiResponse Api::health(Call&) { return jsonResponse(200, Json{{"ok", true}}); }

ApiResponse Api::handle(const ApiRequest& req) { return run(req, false); }

// An empty result means the head may proceed. The later handle() call repeats all these checks, so
// it does not depend on this one having been made.
std::optional<ApiResponse> Api::checkHead(const ApiRequest& head) {
  ApiResponse r = run(head, true);
  if (r.status == 0) return std::nullopt;
  return r;
}

ApiResponse Api::run(const ApiRequest& req, bool headOnly) {
  std::string param;
  bool pathKnown = false;
  const Route* route = match(req.method, req.path, param, pathKnown);
  ApiResponse out;
  AccountId accountForLog = 0;
  try {
    if (!route) {
      if (pathKnown) refuse(405, "method_not_allowed", "method not allowed here");
      refuse(404, "not_found", "no such endpoint");
    }
    Call c{req, *route, {}, clock_(), clientAddress(req), Json::object(), 0, {}, {}, std::nullopt};
    bool ok = true;
    // Decoded after matching, so an escaped slash inside an id cannot change which route was
    // chosen.
    c.param = percentDecode(param, ok);
    if (!ok) refuse(400, "bad_id", "bad id in path");

    // The health check skips both tests, so a plain probe without the protocol header or HTTPS can
    // use it.
    if (std::string(route->pattern) != "/healthz") {
      auto proto = req.headers.find("x-inkwarden-protocol");
      if (proto == req.headers.end() || proto->second != "1")
        refuse(400, "unsupported_protocol", "This server speaks protocol version 1; update the app.");
      bool peerTrusted = false;
      for (const auto& p : config_.trustedProxies) peerTrusted = peerTrusted || p == req.peer;
      auto fwd = req.headers.find("x-forwarded-proto");
      // Plain HTTP is accepted from this machine only. Behind a trusted proxy the peer is the
      // proxy itself, so its x-forwarded-proto header decides, or a client address that is
      // loopback; the header is ignored from anyone else.
      bool secure;
      if (!peerTrusted) secure = isLoopback(req.peer);
      else if (fwd != req.headers.end()) secure = fwd->second == "https" || isLoopback(c.ip);
      else secure = isLoopback(req.peer);
      if (!secure) refuse(403, "https_required", "Connections to this server must use HTTPS.");
    }

    if (route->auth == Auth::session) {
      auto h = req.headers.find("authorization");
      std::string token;
      if (h != req.headers.end() && h->second.rfind("Bearer ", 0) == 0) token = h->second.substr(7);
      // Overlong tokens are refused before any hashing. Storage is then asked by the token's hash,
      // not by the token.
      if (token.empty() || token.size() > 200) refuse(401, "unauthorized", "Sign in again.");
      c.token = tokenHash(token);
      Session s = storage_.session(c.token);
      if (s.state == SessionState::accountDeleted) refuse(410, "account_deleted", "This account was deleted.");
      if (s.state != SessionState::active) refuse(401, "unauthorized", "Sign in again.");
      // Set for the log as well, so a request refused by a later check is still logged with its
      // account.
      c.accountId = accountForLog = s.accountId;
      c.deviceId = s.deviceId;
      if (!headOnly && c.now - s.lastUsedAt >= kSessionTouchMs) storage_.touchSession(c.token, c.now);
    }
    if (headOnly) {
      // Status 0 is no HTTP status; it is the sign by which checkHead knows that nothing was
      // refused.
      out.status = 0;
      out.route = route->pattern;
      return out;
    }

    if (route->body == BodyKind::json) {
      auto ct = req.headers.find("content-type");
      if (ct == req.headers.end() || ct->second.rfind("application/json", 0) != 0)
        refuse(415, "unsupported_media_type", "send the body as application/json");
      c.body = parseBody(req.body);
      if (!c.body.is_object()) badRequest("body must be a JSON object");
    }

    if (route->metered != Metered::no) {
      if (!allowSync(c.accountId, c.now)) refuse(429, "rate_limited", "Too many requests.", {{"retryAfterSec", 1}});
      c.account = storage_.account(c.accountId);
      if (!c.account) refuse(410, "account_deleted", "This account was deleted.");
      // Deleting a blob is exempt, so an account over its traffic limit can still free storage.
      bool movesBytes = !(route->metered == Metered::blobs && req.method == "DELETE");
      std::int64_t used = c.account->trafficMonth == monthKey(c.now) ? c.account->trafficUsed : 0;
      if (movesBytes && used >= limitsOf(*c.account).hardTraffic) {
        std::int64_t reset = nextMonthStart(c.now);
        // The wait is rounded up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2, so
        // a client that obeys it does not return too early.
        refuse(429, "traffic_limit", "Monthly traffic limit reached.",
               {{"reason", "traffic_hard"}, {"resetAt", reset}, {"retryAfterSec", (reset - c.now + 999) / 1000}});
      }
    }

    out = (this->*(route->handler))(c);
    accountForLog = c.accountId;  // sign-up and sign-in learn it in the handler
    if (route->metered != Metered::no && out.status >= 200 && out.status < 300) {
      // Counts request and response bodies together, without headers, and only for successful
      // calls. Since this happens after the handler, the request that crosses the hard limit still
      // completes and the next one is refused.
      auto bytes = static_cast<std::int64_t>(req.body.size() + out.body.size());
      if (bytes > 0) storage_.addTraffic(c.accountId, monthKey(c.now), bytes);
    }
  } catch (const ApiFailure& f) {
    Json body = {{"error", f.code}};
    if (!f.message.empty()) body["message"] = f.message;
    // Extra fields such as resetAt are merged into the top level of the error body, next to
    // "error" and "message".
    for (auto& [k, v] : f.extra.items()) body[k] = v;
    out = jsonResponse(f.status, body);
    if (f.status == 429 || f.status == 503) {
      auto it = f.extra.find("retryAfterSec");
      if (it != f.extra.end()) out.headers.emplace_back("Retry-After", std::to_string(it->get<std::int64_t>()));
    }
  } catch (const StorageError& e) {
    out = jsonResponse(503, {{"error", "unavailable"}, {"message", "storage is unavailable; try again"}});
    // The exception text goes into failure and stays out of the body, so the client sees just the
    // general message.
    out.failure = e.what();
  } catch (const std::exception& e) {
    out = jsonResponse(500, {{"error", "internal"}, {"message", "internal error"}});
    out.failure = e.what();
  }
  out.route = route ? route->pattern : "-";
  out.accountId = accountForLog;
  return out;
}

// The same account and blob always give the same mutex, but different blobs may share one. A
// thread must therefore not hold two of these at once, or it could block itself. The slash keeps
// account 1 with "23" apart from account 12 with "3".
std::mutex& Api::blobLock(AccountId id, const std::string& blobId) {
  return blobStripes_[std::hash<std::string>{}(std::to_string(id) + "/" + blobId) % blobStripes_.size()];
}

}  // namespace iw::server

#pragma once
// The cloud protocol, independent of the socket layer: one declarative route
// table, dispatched by Api::handle. Handlers block (database, password
// hashing); the HTTP layer runs them on worker threads.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/crypto.h"
#include "storage/blob_store.h"
#include "storage/storage.h"

namespace iw::server {

using Json = nlohmann::ordered_json;

struct ApiRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", undecoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string peer;  // the connecting address
};

struct ApiResponse {
  int status = 200;
  std::string contentType;  // empty: no body
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // For the access log: the route template and the account, never secrets.
  std::string route;
  AccountId accountId = 0;
  std::string failure;  // why a 5xx happened, for the operator; never request data
};

struct LimitDefaults {
  std::int64_t maxTrafficBytesPerMonth = 50LL << 30;
  std::int64_t hardTrafficFactor = 2;  // hard limit = factor x soft limit
  std::int64_t maxBlobBytesTotal = 10LL << 30;
  std::int64_t maxDevices = 10;
  std::int64_t historyDays = 90;
  std::int64_t historyMaxVersions = 50;
};

struct ApiConfig {
  LimitDefaults limits;
  VerifierCost verifierCost;
  // Addresses whose X-Forwarded-For / X-Forwarded-Proto are believed.
  std::vector<std::string> trustedProxies = {"127.0.0.1", "::1"};
  // Concurrent proof hashes; more waiting than hashQueue get 503.
  int hashConcurrency = 4;
  int hashQueue = 64;
  // Per-account request rate on the sync endpoints.
  double syncRatePerSecond = 20;
  double syncBurst = 100;
};

using Clock = std::function<std::int64_t()>;  // ms since the epoch

// Blocking counting semaphore with a bounded queue.
class HashGate {
 public:
  HashGate(int slots, int queue) : slots_(slots), queue_(queue) {}
  bool enter();  // false: too many waiting
  void leave();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int slots_, queue_, waiting_ = 0;
};

class Api {
 public:
  Api(Storage& storage, BlobStore& blobs, ServerSecrets secrets, ApiConfig config, Clock clock);
  ~Api();

  // The body size the route takes, so the socket layer can refuse a larger body
  // before reading it. Unknown routes take no body.
  std::size_t bodyLimit(const std::string& method, const std::string& path) const;
  ApiResponse handle(const ApiRequest& request);
  // The refusal a request gets from its head alone (route, protocol, https,
  // session), so a large body need not be read for it; none when it may go on.
  std::optional<ApiResponse> checkHead(const ApiRequest& head);

  struct Call;
  struct Route;

 private:
  // Handlers, grouped by file: auth_handlers.cpp, account_handlers.cpp,
  // sync_handlers.cpp, blob_handlers.cpp.
  ApiResponse prelogin(Call& c);
  ApiResponse signup(Call& c);
  ApiResponse login(Call& c);
  ApiResponse logout(Call& c);
  ApiResponse changePassword(Call& c);
  ApiResponse totpSetup(Call& c);
  ApiResponse totpConfirm(Call& c);
  ApiResponse totpDisable(Call& c);
  ApiResponse getKeys(Call& c);
  ApiResponse putKeys(Call& c);
  ApiResponse listDevices(Call& c);
  ApiResponse revokeDevice(Call& c);
  ApiResponse getAccount(Call& c);
  ApiResponse deleteAccount(Call& c);
  ApiResponse history(Call& c);
  ApiResponse pull(Call& c);
  ApiResponse push(Call& c);
  ApiResponse putBlob(Call& c);
  ApiResponse getBlob(Call& c);
  ApiResponse deleteBlob(Call& c);
  ApiResponse health(Call& c);

  ApiResponse run(const ApiRequest& request, bool headOnly);
  static const std::vector<Route>& routes();
  const Route* match(const std::string& method, const std::string& path, std::string& param,
                     bool& pathKnown) const;

  // Shared pieces.
  struct Effective {
    std::int64_t softTraffic, hardTraffic, blobBytes, devices, historyDays;
  };
  Effective limitsOf(const Account& a) const;
  void checkProofRate(const std::string& key, std::int64_t now);
  void proofFailed(const std::string& key, std::int64_t now);
  bool verifyProof(const std::string& verifier, const std::string& proof);
  std::string hashProof(const std::string& proof);  // a new verifier, through the same gate
  void checkTotp(Call& c, const Account& a, const std::string& code, int failStatus);
  bool allowSync(AccountId id, std::int64_t now);
  std::string clientAddress(const ApiRequest& r) const;

  Storage& storage_;
  BlobStore& blobs_;
  ServerSecrets secrets_;
  ApiConfig config_;
  Clock clock_;
  HashGate hashGate_;
  std::string dummyVerifier_;  // verified against when an e-mail is unknown

  struct Bucket {
    double tokens;
    std::int64_t at;
  };
  std::mutex bucketsMutex_;
  std::unordered_map<AccountId, Bucket> buckets_;
  // Serialises object writes and removals of one blob id within this process,
  // so a refused upload never removes an object that a parallel one recorded.
  // The upkeep job takes the same lock before it removes a trashed object.
  std::array<std::mutex, 64> blobStripes_;

 public:
  std::mutex& blobLock(AccountId id, const std::string& blobId);
};

// Month number used for traffic counting (UTC), and the start of the next one.
std::int64_t monthKey(std::int64_t nowMs);
std::int64_t nextMonthStart(std::int64_t nowMs);

}  // namespace iw::server

#pragma once
// Test support: the real inkwarden-server binary on a loopback port of its
// own choosing, and a small HTTP client speaking to it.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace iw::server::testing {

using Json = nlohmann::json;

// A fresh folder under the system temp directory, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ServerProcess {
 public:
  explicit ServerProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs = {});
  ~ServerProcess();
  void start();  // waits until it listens
  void kill(int signal);  // and reaps it
  int port() const { return port_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  // Runs an operator command on the same data folder; answers its stdout.
  std::string admin(const std::vector<std::string>& args, int* exitCode = nullptr) const;

 private:
  std::filesystem::path dataDir_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Reply {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  Json json() const;  // the body as JSON (null when it does not parse)
};

struct Request {
  std::string method = "GET";
  std::string path;
  std::string body;
  std::string contentType;  // empty: none
  std::string token;        // empty: no Authorization
  bool protocol = true;     // send X-Inkwarden-Protocol: 1
  std::string forwardedFor;  // X-Forwarded-For, to act as distinct clients
  std::vector<std::string> extraHeaders;
};

// Throws when the request cannot be made at all (connection refused...).
Reply send(int port, const Request& r);
Reply sendJson(int port, const std::string& method, const std::string& path, const Json& body,
               const std::string& token = "", const std::string& forwardedFor = "");

// A client-side account as the app would make it: random credentials and a
// well-formed version-2 envelope.
struct TestAccount {
  std::string email;
  std::string authKey, rkAuth;  // base64
  std::string salt;             // base64 of 16 bytes
  std::string envelope;
  std::string token, userId, deviceId;
  std::string ip;  // X-Forwarded-For used for this account's requests
};

TestAccount newCredentials(const std::string& email);
std::string makeEnvelope(const std::string& salt, int ops = 3, long long mem = 67108864, const std::string& rk = "");
Json signupBody(const TestAccount& a);
// Signs up and fills token, userId and deviceId; fails the test otherwise.
TestAccount signUp(int port, const std::string& email);
std::string uniqueEmail(const std::string& stem);
std::string uniqueIp();
std::string randomB64(std::size_t bytes);
std::string itemId(int n);
std::string uuid();

}  // namespace iw::server::testing

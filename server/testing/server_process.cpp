/*
 * Runs the server binary as a child process for tests and talks HTTP to it with libcurl.
 * ServerProcess starts the child, learns its port from the first line it prints and stops it with
 * a signal; the data folder outlives the child, so kill followed by start reopens the same data.
 * The request functions take only a port: sendJson builds on send, and signUp joins made-up
 * credentials, a JSON body and sendJson. One process-wide counter feeds the folder names, emails
 * and addresses, which lets tests share a process without colliding.
 */
#include "testing/server_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

#include "service/crypto.h"

#ifndef IW_SERVER_BINARY
#error "IW_SERVER_BINARY must name the server binary"
#endif

namespace iw::server::testing {
namespace {

// Atomic because tests may ask for names from several threads. Its users share it, so the numbers
// one of them sees can skip but do not repeat within the process.
std::atomic<int> counter{0};

// One generator per thread, so drawing needs no lock; mixing in the thread id gives different
// threads different sequences.
std::mt19937_64& rng() {
  static thread_local std::mt19937_64 r{0x1f2e3d4c5b6a7988ULL + std::hash<std::thread::id>{}(std::this_thread::get_id())};
  return r;
}

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the full
// length would make it abort the transfer.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Called by libcurl once per header line. The status line and the closing blank line have no colon
// and are passed over; "Content-Type: text/plain\r\n" is stored as "content-type" with the value
// "text/plain". A repeated header keeps its last value.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * n;
}

}  // namespace

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() /
          ("iw-server-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // An earlier process with the same pid may have left a folder of this name behind.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal here instead of throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ServerProcess::ServerProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs)
    : dataDir_(std::move(dataDir)), extra_(std::move(extraArgs)) {
  start();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) kill(SIGTERM);
}

// Can be called again once kill has reaped the child. Port 0 lets the system pick a free port on
// each start, so port() may differ after a restart.
void ServerProcess::start() {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> args = {IW_SERVER_BINARY, "--data", dataDir_.string(), "--port", "0"};
  args.insert(args.end(), extra_.begin(), extra_.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);  // the access log
    ::close(out[0]);
    // argv only points into args, which must therefore stay unchanged until execv replaces the
    // process.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its copy of the write end, so a child that dies before printing ends
  // this loop with end of file instead of blocking it. A failed execv shows up the same way, as an
  // empty line.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // The port follows the last colon: a line ending in ":40123" gives 40123. Earlier colons, as in
  // a URL scheme, do not matter.
  auto colon = line.rfind(':');
  if (line.rfind("listening on", 0) != 0 || colon == std::string::npos) {
    int status = 0;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    // Marks the child as already reaped, so a later kill does not signal a pid that the system may
    // have reused.
    pid_ = -1;
    throw std::runtime_error("server did not start: " + line);
  }
  port_ = std::stoi(line.substr(colon + 1));
}

void ServerProcess::kill(int signal) {
  // More than a shortcut: the system call would treat pid -1 as every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  // Polls for about five seconds, 100 rounds of 50 ms.
  int status = 0;
  for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Once the loop has reaped the child, this call returns -1 and the branch is skipped. A result
  // of 0 means that it is still running.
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ADD_FAILURE() << "server did not stop on signal " << signal;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

// Goes through the shell, with quotes keeping arguments with spaces whole. Standard error is
// merged into the answer, so error messages can be checked too.
std::string ServerProcess::admin(const std::vector<std::string>& args, int* exitCode) const {
  std::string cmd = std::string(IW_SERVER_BINARY);
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " --data '" + dataDir_.string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  // A command ended by a signal has no exit status and is reported as -1.
  if (exitCode) *exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// With exceptions turned off, a body that does not parse gives a discarded value instead of
// throwing.
Json Reply::json() const { return Json::parse(body, nullptr, false); }

// An HTTP error status is a normal reply here; only a failed transfer throws.
Reply send(int port, const Request& r) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl");
  Reply reply;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + r.path;
  curl_slist* headers = nullptr;
  if (r.protocol) headers = curl_slist_append(headers, "X-Inkwarden-Protocol: 1");
  if (!r.token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + r.token).c_str());
  if (!r.contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + r.contentType).c_str());
  if (!r.forwardedFor.empty()) headers = curl_slist_append(headers, ("X-Forwarded-For: " + r.forwardedFor).c_str());
  for (const auto& h : r.extraHeaders) headers = curl_slist_append(headers, h.c_str());
  // An empty Expect header stops libcurl from asking for "100 Continue" before it sends a larger
  // body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  // A POST or PUT without a body still sets the fields, so it goes out with an explicit length of
  // zero. libcurl does not copy the data, so r.body must live until the transfer is done.
  if (!r.body.empty() || r.method == "POST" || r.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  if (r.method == "GET" && r.body.empty()) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for timeouts, which is needed when several threads send
  // requests.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Checked only after the handle and header list are freed, so throwing leaks neither.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("request failed: ") + curl_easy_strerror(rc));
  return reply;
}

Reply sendJson(int port, const std::string& method, const std::string& path, const Json& body,
               const std::string& token, const std::string& forwardedFor) {
  Request r;
  r.method = method;
  r.path = path;
  r.body = body.dump();
  r.contentType = "application/json";
  r.token = token;
  r.forwardedFor = forwardedFor;
  return send(port, r);
}

std::string randomB64(std::size_t bytes) {
  std::string raw(bytes, '\0');
  for (char& c : raw) c = static_cast<char>(rng()());
  return base64(raw);
}

// i counts hex digits, not characters. Digit 12 is the version (4) and digit 16 the variant (8),
// which makes a well-formed version 4 UUID.
std::string uuid() {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += i == 12 ? '4' : i == 16 ? '8' : hex[rng()() % 16];
  }
  return out;
}

// Predictable on purpose, unlike uuid: itemId(7) ends in 000000000007.
std::string itemId(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
  return buf;
}

std::string uniqueEmail(const std::string& stem) {
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "@example.org";
}

// With pid 12345 and n = 500 this gives 10.48.2.1. The last part stays within 1 to 250, and
// addresses repeat after 62500 counter steps.
std::string uniqueIp() {
  int n = counter++;
  return "10." + std::to_string((::getpid() >> 8) % 250) + "." + std::to_string((n / 250) % 250) + "." +
         std::to_string(n % 250 + 1);
}

// A given rk is inserted as it stands, so it must already be a JSON value; an empty one is
// replaced by random bytes.
std::string makeEnvelope(const std::string& salt, int ops, long long mem, const std::string& rk) {
  std::string rkJson = rk.empty() ? "{\"nonce\":\"" + randomB64(24) + "\",\"ct\":\"" + randomB64(48) + "\"}" : rk;
  return "{\"v\":2,\"kdf\":{\"alg\":\"argon2id13\",\"ops\":" + std::to_string(ops) + ",\"mem\":" + std::to_string(mem) +
         ",\"salt\":\"" + salt + "\"},\"pw\":{\"nonce\":\"" + randomB64(24) + "\",\"ct\":\"" + randomB64(48) +
         "\"},\"rk\":" + rkJson + "}";
}

TestAccount newCredentials(const std::string& email) {
  TestAccount a;
  a.email = email;
  a.authKey = randomB64(32);
  a.rkAuth = randomB64(32);
  a.salt = randomB64(16);
  a.envelope = makeEnvelope(a.salt);
  a.ip = uniqueIp();
  return a;
}

// ops and mem repeat the defaults with which newCredentials builds the envelope; change them
// together or the two will disagree.
Json signupBody(const TestAccount& a) {
  return {{"email", a.email},       {"authKey", a.authKey},
          {"rkAuth", a.rkAuth},     {"salt", a.salt},
          {"kdf", {{"ops", 3}, {"mem", 67108864}}},
          {"envelope", a.envelope}, {"device", {{"name", "Linux · 31.12"}, {"platform", "desktop"}}}};
}

TestAccount signUp(int port, const std::string& email) {
  TestAccount a = newCredentials(email);
  Reply r = sendJson(port, "POST", "/v1/auth/signup", signupBody(a), "", a.ip);
  // EXPECT records the failure and carries on, so the caller may get an account whose token is
  // empty.
  EXPECT_EQ(r.status, 200) << r.body;
  Json j = r.json();
  a.token = j.value("token", "");
  a.userId = j.value("userId", "");
  a.deviceId = j.contains("device") ? j["device"].value("id", "") : "";
  return a;
}

}  // namespace iw::server::testing

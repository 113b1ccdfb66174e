#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the test host: one thread per
// connection, keep-alive, Content-Length bodies, and long-lived streams.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace iw::testhost {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // percent-decoded path without the query
  std::map<std::string, std::string> query;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  const std::string* header(std::string_view lowerName) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Lets a handler keep the connection as a stream (server-sent events): the
// handler writes chunks until write fails or the server stops.
class HttpStream {
 public:
  virtual ~HttpStream() = default;
  // Sends status line and headers; the body runs until the connection closes.
  virtual bool begin(int status, const std::vector<std::pair<std::string, std::string>>& headers) = 0;
  virtual bool write(std::string_view data) = 0;
  virtual bool stopping() const = 0;
};

// Answer a response, or return std::nullopt after using the stream.
using HttpHandler = std::function<std::optional<HttpResponse>(const HttpRequest&, HttpStream&)>;

class HttpServer {
 public:
  explicit HttpServer(HttpHandler handler);
  ~HttpServer();

  // Binds 127.0.0.1:port (0 = a free one) and starts accepting.
  Result<int> start(int port);
  void stop();
  int port() const { return port_; }

 private:
  void acceptLoop();
  void serve(int fd);

  HttpHandler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::set<int> connections_;
  std::vector<std::thread> workers_;
};

std::string statusText(int status);

}  // namespace iw::testhost
